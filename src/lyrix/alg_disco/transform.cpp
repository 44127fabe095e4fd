/*
 * Turns the children of one parent into outlines for the packing and carries the packed offsets
 * back to the graph. The import goes component by component, nodes before edges, and gives each
 * node, edge and edge label it takes in an entry in the transformer's `refs`; labels and ports of
 * the children get a shape but no entry. The apply step replays `refs`, so it needs the same
 * transformer and a graph whose ids and edge ends have not changed in between. Edges through the
 * parent's border are finished last, once the parent's size and the shifted routes are known.
 */
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "velmar/lyrix/alg_disco/disco_graph.hpp"
#include "velmar/lyrix/algorithms/number_order.hpp"
#include "velmar/lyrix/core/dlk_util.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix::disco {

namespace op = option_property;

namespace {

// Two such outlines that just touch leave the full spacing between the rectangles inside. With
// spacing 20, a 30 by 10 rectangle at (0, 0) becomes the outline from (-10, -10) to (40, 20).
DiscoElement grown_rectangle(const DlkRectangle& r, double spacing) {
  const double half = spacing / 2.0;
  return DiscoElement::around({{r.x - half, r.y - half},
                               {r.x - half, r.y + r.height + half},
                               {r.x + r.width + half, r.y + r.height + half},
                               {r.x + r.width + half, r.y - half}});
}

std::size_t append_element(std::vector<DiscoElement>& elements, DiscoElement element) {
  elements.push_back(std::move(element));
  return elements.size() - 1;
}

double edge_thickness(const DlkGraph& graph, EdgeId edge) {
  return graph.edge(edge).properties.get_f64_opt(op::edge_thickness).value_or(1.0);
}

// Empty until the node's rectangle has been added, so the import adds a component's nodes before
// it looks at their edges.
std::optional<std::size_t> node_element(const DiscoTransformer& transformer, NodeId node) {
  const auto found = transformer.node_elements.find(node.value);
  if (found == transformer.node_elements.end()) return std::nullopt;
  return found->second;
}

// The side of the outer node's border that the point lies nearest.
ExtensionDirection nearest_side(KVector first, double width, double height) {
  // For a 100 by 60 border and the point (98, 30) the distances are top 30, bottom 30, left 98 and
  // right 2, so the answer is east.
  const double top = std::abs(first.y);
  const double bottom = std::abs(height - first.y);
  const double left = std::abs(first.x);
  const double right = std::abs(width - first.x);
  const double vertical = top > bottom ? bottom : top;
  // The strict comparisons settle ties: east has to be strictly nearest, west strictly nearer than
  // top and bottom, and between top and bottom a tie gives north. The corner (0, 0) therefore
  // counts as north.
  if (order::min_keep(vertical, left) > right) return ExtensionDirection::EAST;
  if (vertical > left) return ExtensionDirection::WEST;
  if (top > bottom) return ExtensionDirection::SOUTH;
  return ExtensionDirection::NORTH;
}

}  // namespace

std::size_t add_rect_element(DiscoTransformer& transformer, std::vector<DiscoElement>& elements,
                             const DlkRectangle& rectangle, ElementKind kind, std::uint32_t id) {
  const std::size_t index = append_element(elements, grown_rectangle(rectangle, transformer.spacing));
  transformer.refs.push_back(ElementRef{kind, id, index});
  if (kind == ElementKind::Node) transformer.node_elements.emplace(id, index);
  return index;
}

void import_external_edge(DiscoTransformer& transformer, DlkGraph& graph, std::vector<DiscoElement>& elements,
                          EdgeId edge, std::vector<std::size_t>& component, bool inner_is_source) {
  std::vector<KVector> points = graph.section_point_chain(graph.first_edge_section(edge, false));
  // From here on the first point is the end at the border, whichever way the edge runs.
  if (inner_is_source) std::reverse(points.begin(), points.end());
  const double thickness = edge_thickness(graph, edge);
  const DlkEdge& record = graph.edge(edge);
  const NodeId source = graph.end_node(record.sources.front());
  const NodeId target = graph.end_node(record.targets.front());

  std::size_t inner = 0;
  // A straight route has nothing inside but the node it reaches, so the band hangs on that node's
  // element. A longer route loses its first segment, which the band covers, and the rest becomes
  // an element of its own.
  if (points.size() == 2) {
    const NodeId node = inner_is_source ? source : target;
    const auto element = node_element(transformer, node);
    if (!element) throw InternalError(inner_is_source ? "source node element" : "target node element");
    inner = *element;
  } else {
    const std::vector<KVector> inside(points.begin() + 1, points.end());
    inner = append_element(elements, DiscoElement::around(polyline_to_polygon(inside, transformer.spacing + thickness)));
    component.push_back(inner);
  }

  const DlkNode& outer = graph.node(inner_is_source ? target : source);
  const KVector first = points[0];
  const KVector second = points[1];
  const ExtensionDirection direction = nearest_side(first, outer.width, outer.height);
  // Taken after the append above, which can move the elements, and last used before the labels
  // below append more.
  DiscoElement& owner = elements[inner];
  DiscoExtension extension;
  extension.direction = direction;
  if (direction == ExtensionDirection::NORTH || direction == ExtensionDirection::SOUTH) {
    // The band spans both ends of the first segment plus the room an edge outline takes. From x 50
    // to x 60 with thickness 1 and spacing 20 it is 31 wide, centred on 55, so it runs from 39.5
    // to 70.5.
    extension.width = std::abs(first.x - second.x) + thickness + transformer.spacing;
    extension.offset = {(first.x + second.x) / 2.0 - owner.position.x - extension.width / 2.0,
                        second.y - owner.position.y};
  } else {
    extension.width = std::abs(first.y - second.y) + thickness + transformer.spacing;
    extension.offset = {second.x - owner.position.x,
                        (first.y + second.y) / 2.0 - owner.position.y - extension.width / 2.0};
  }
  owner.extensions.push_back(extension);

  (inner_is_source ? transformer.external_out : transformer.external_in).push_back(ExternalEdge{edge, direction});
  // For a straight route this entry shares the node's element, so edge and node get the same
  // offset.
  transformer.refs.push_back(ElementRef{ElementKind::Edge, edge.value, inner});
  for (const LabelId label : graph.edge(edge).labels) {
    // Edge labels are placed in the parent's coordinates, unlike those of nodes and ports, and
    // need an entry to be moved.
    const DlkLabel& l = graph.label(label);
    component.push_back(add_rect_element(transformer, elements, {l.x, l.y, l.width, l.height}, ElementKind::Label,
                                         label.value));
  }
}

DiscoGraph import_disco_graph(DiscoTransformer& transformer, DlkGraph& graph, NodeId parent) {
  transformer.parent = parent;
  const double spacing = transformer.spacing;
  std::vector<DiscoElement> elements;
  std::vector<std::vector<std::size_t>> lists;
  std::unordered_set<std::uint32_t> imported_edges;
  std::unordered_set<std::uint32_t> listed_in;
  std::unordered_set<std::uint32_t> listed_out;
  for (const std::vector<NodeId>& members : find_components(graph, parent)) {
    std::vector<std::size_t> list;
    std::vector<EdgeId> edges;
    std::unordered_set<std::uint32_t> listed;
    for (const NodeId node : members) {
      const DlkNode& n = graph.node(node);
      list.push_back(add_rect_element(transformer, elements, {n.x, n.y, n.width, n.height}, ElementKind::Node,
                                      node.value));
      for (const LabelId label : n.labels) {
        const DlkLabel& l = graph.label(label);
        // Stored relative to the node, so they follow it when it moves; an entry in `refs` would
        // shift them twice.
        list.push_back(append_element(elements, grown_rectangle({n.x + l.x, n.y + l.y, l.width, l.height}, spacing)));
      }
      for (const PortId port : n.ports) {
        const DlkPort& p = graph.port(port);
        list.push_back(append_element(elements, grown_rectangle({n.x + p.x, n.y + p.y, p.width, p.height}, spacing)));
        for (const LabelId label : p.labels) {
          const DlkLabel& l = graph.label(label);
          list.push_back(append_element(
              elements, grown_rectangle({n.x + p.x + l.x, n.y + p.y + l.y, l.width, l.height}, spacing)));
        }
      }
      for (const std::vector<EdgeId>& incident : {graph.all_incoming_edges(node), graph.all_outgoing_edges(node)}) {
        for (const EdgeId edge : incident) {
          if (listed.insert(edge.value).second) edges.push_back(edge);
        }
      }
    }
    for (const EdgeId edge : edges) {
      if (imported_edges.contains(edge.value)) continue;
      const DlkEdge& record = graph.edge(edge);
      // An edge without both ends is left as it is.
      if (record.sources.empty() || record.targets.empty()) continue;
      const NodeId source = graph.end_node(record.sources.front());
      const NodeId target = graph.end_node(record.targets.front());
      const std::optional<NodeId> source_parent = graph.node(source).parent;
      const std::optional<NodeId> target_parent = graph.node(target).parent;
      if (source_parent == target_parent) {
        const std::vector<KVector> points = graph.section_point_chain(graph.first_edge_section(edge, false));
        const double thickness = edge_thickness(graph, edge);
        list.push_back(append_element(elements, DiscoElement::around(polyline_to_polygon(points, thickness + spacing))));
        transformer.refs.push_back(ElementRef{ElementKind::Edge, edge.value, list.back()});
        imported_edges.insert(edge.value);
        for (const LabelId label : graph.edge(edge).labels) {
          const DlkLabel& l = graph.label(label);
          list.push_back(
              add_rect_element(transformer, elements, {l.x, l.y, l.width, l.height}, ElementKind::Label, label.value));
        }
      } else if (target_parent && *target_parent == source) {
        if (listed_in.contains(edge.value)) continue;
        if (!node_element(transformer, target)) continue;
        import_external_edge(transformer, graph, elements, edge, list, false);
        listed_in.insert(edge.value);
        imported_edges.insert(edge.value);
      } else {
        // Takes whatever is neither between siblings nor from a parent to its child. A source that
        // has no element here, such as one nested deeper, leaves the edge alone.
        if (listed_out.contains(edge.value)) continue;
        if (!node_element(transformer, source)) continue;
        import_external_edge(transformer, graph, elements, edge, list, true);
        listed_out.insert(edge.value);
        imported_edges.insert(edge.value);
      }
    }
    lists.push_back(std::move(list));
  }
  DiscoGraph disco = new_disco_graph(std::move(elements), std::move(lists));
  copy_properties(disco.properties, graph.node(parent).properties);
  return disco;
}

void apply_disco_layout(const DiscoTransformer& transformer, DlkGraph& graph, const DiscoGraph& disco) {
  const NodeId parent = transformer.parent;
  {
    DlkNode& p = graph.node(parent);
    // Both ratios are taken before the size is overwritten. Going from width 200 to 300 gives 1.5,
    // which moves a label from x 40 to 60; a width of 0 gives infinity or NaN and is caught below.
    const double ratio_x = disco.width / p.width;
    const double ratio_y = disco.height / p.height;
    p.width = disco.width;
    p.height = disco.height;
    // An axis the parent had no extent on yet keeps its positions.
    const bool scale_x = std::isfinite(ratio_x);
    const bool scale_y = std::isfinite(ratio_y);
    for (const LabelId label : p.labels) {
      if (scale_x) graph.label(label).x *= ratio_x;
      if (scale_y) graph.label(label).y *= ratio_y;
    }
    for (const PortId port : p.ports) {
      DlkPort& record = graph.port(port);
      // A port at 0 or left of it keeps its x, so it stays on the left border however wide the
      // parent gets.
      if (scale_x && record.x > 0.0) record.x *= ratio_x;
      if (scale_y && record.y > 0.0) record.y *= ratio_y;
    }
  }
  for (const ElementRef& ref : transformer.refs) {
    const DiscoElement& element = disco.elements.at(ref.element);
    // A component still at -1 converts to a huge index, so `at` throws rather than reading past
    // the list.
    const KVector d = disco.components.at(static_cast<std::size_t>(element.component)).offset;
    switch (ref.kind) {
      case ElementKind::Node: {
        DlkNode& node = graph.node(NodeId(ref.id));
        node.x += d.x;
        node.y += d.y;
        break;
      }
      case ElementKind::Label: {
        DlkLabel& label = graph.label(LabelId(ref.id));
        label.x += d.x;
        label.y += d.y;
        break;
      }
      case ElementKind::Edge: {
        const EdgeId edge(ref.id);
        const EdgeSectionId section = graph.edge(edge).sections.front();
        std::vector<KVector> points = graph.section_point_chain(section);
        // The end on the border moves as well and leaves it for the moment; the loops over the
        // external edges put it back.
        for (KVector& point : points) point.x += d.x, point.y += d.y;
        apply_vector_chain(graph, points, section);
        PropertyMap& properties = graph.edge(edge).properties;
        KVectorChain junctions = properties.get_or_insert(op::junction_points).value_or(KVectorChain{});
        for (KVector& point : junctions.points) point.x += d.x, point.y += d.y;
        properties.set(op::junction_points, std::move(junctions));
        break;
      }
    }
  }
  // Several edges can share a port of the border; the first to arrive places it, incoming edges
  // before outgoing ones.
  std::unordered_set<std::uint32_t> moved_ports;
  auto centre_port = [&](EdgeEnd end, ExtensionDirection direction, KVector at) {
    const PortId* port = std::get_if<PortId>(&end);
    if (port == nullptr || !moved_ports.insert(port->value).second) return;
    DlkPort& record = graph.port(*port);
    // The port slides along its side only: on east and west a height of 10 and an end at y 42 give
    // y 37.
    if (direction == ExtensionDirection::EAST || direction == ExtensionDirection::WEST) {
      record.y = at.y - record.height / 2.0;
    } else {
      record.x = at.x - record.width / 2.0;
    }
  };
  // These need the parent's new size, which the snap reads for east and south, and the routes
  // already shifted above.
  for (const ExternalEdge& external : transformer.external_in) {
    const DlkEdge& record = graph.edge(external.edge);
    const EdgeSectionId section = record.sections.front();
    const EdgeEnd source = record.sources.front();
    const std::vector<KVector> points =
        snap_first_point(graph, graph.end_node(source), external.direction, graph.section_point_chain(section));
    apply_vector_chain(graph, points, section);
    centre_port(source, external.direction, points.front());
  }
  for (const ExternalEdge& external : transformer.external_out) {
    const DlkEdge& record = graph.edge(external.edge);
    const EdgeSectionId section = record.sections.front();
    const EdgeEnd target = record.targets.front();
    std::vector<KVector> points = graph.section_point_chain(section);
    // The snap works on the first point, so the route is turned round for it and turned back
    // before it is stored.
    std::reverse(points.begin(), points.end());
    points = snap_first_point(graph, graph.end_node(target), external.direction, std::move(points));
    std::reverse(points.begin(), points.end());
    apply_vector_chain(graph, points, section);
    centre_port(target, external.direction, points.back());
  }
}

}  // namespace velmar::lyrix::disco
