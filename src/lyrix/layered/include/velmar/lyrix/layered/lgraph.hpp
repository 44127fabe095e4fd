#pragma once

// `LGraph`: the layered graph of one layered-layout call. Nested graphs,
// nodes, ports, edges, labels and layers live in arenas addressed by
// 32-bit ids of distinct types. Every ownership link is kept both ways: a
// node names its layer and the layer lists it; a port names its node and
// the node lists it; an edge names its source and target ports and each
// port lists it. The setters below are the only way to change a link; code
// elsewhere may permute a list but never adds or drops an entry.
//
// Records are detached, never removed, so ids stay valid for the store's
// life. An id outside its arena, or a missing link that an operation needs,
// is a broken invariant: it throws `InternalError` (or `std::out_of_range`
// for the id) before anything changes.

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "velmar/lyrix/graph/enums.hpp"
#include "velmar/lyrix/graph/errors.hpp"
#include "velmar/lyrix/graph/geometry.hpp"
#include "velmar/lyrix/graph/ids.hpp"
#include "velmar/lyrix/graph/inline_list.hpp"
#include "velmar/lyrix/graph/property_map.hpp"
#include "velmar/lyrix/graph/structured_values.hpp"

namespace velmar::lyrix {

enum class NodeType : std::uint8_t {
  NORMAL,
  LONG_EDGE,
  EXTERNAL_PORT,
  NORTH_SOUTH_PORT,
  LABEL,
  BREAKING_POINT,
  PLACEHOLDER,
  NONSHIFTING_PLACEHOLDER,
};

// [start, end) into a node's port list.
struct PortRange {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
};
// One range per `PortSide` ordinal.
using PortSideRanges = std::array<PortRange, 5>;

// The fields that the transfer back and the walks over nested graphs read
// for every node come first; margins, padding and the port-side cache last.
struct LNode {
  // The nested graph that holds the node directly; when absent, the graph
  // of its layer holds it.
  std::optional<LGraphId> graph;
  std::optional<LayerId> layer;
  // The graph nested inside the node.
  std::optional<LGraphId> nested_graph;
  // The element this record stands for (see `LEdge::origin`).
  std::optional<Origin> origin;
  NodeType node_type = NodeType::NORMAL;
  bool port_sides_cached = false;
  // Scratch index for a step's own arrays; means nothing outside it.
  std::int32_t id = 0;
  KVector position;
  KVector size;
  std::vector<LPortId> ports;
  std::vector<LLabelId> labels;
  PropertyMap properties;
  Spacing margin;
  Spacing padding;
  std::optional<PortSideRanges> port_side_ranges;
  // The node's self-loop record, filled by the self-loop steps.
  std::optional<std::uint32_t> self_loop_holder;
};

// The edges at one port: most ports have one, so the first few are held in
// place and a port allocates nothing for them.
using LPortEdgeList = InlineList<LEdgeId, 4>;

// The fields that the transfer back and the edge walks read for every
// port come first, so a port costs them one or two cache lines; the ones
// that own memory follow together, so freeing the store reads little more.
struct LPort {
  std::optional<LNodeId> node;
  PortSide side = PortSide::UNDEFINED;
  // The element this record stands for (see `LEdge::origin`).
  std::optional<Origin> origin;
  KVector position;
  KVector anchor;
  bool explicitly_supplied_anchor = false;
  // Whether the port connects to nodes outside its graph; the port label
  // placement reads it.
  bool connected_to_external_nodes = true;
  std::int32_t id = 0;
  LPortEdgeList outgoing;
  std::vector<LLabelId> labels;
  LPortEdgeList incoming;
  PropertyMap properties;
  KVector size;
  Spacing margin;
};

struct LEdge {
  std::optional<LPortId> source;
  std::optional<LPortId> target;
  // The element this record stands for: an input element of the import,
  // or another layered record for a step's dummies. Held in the record,
  // not among the properties, since the transfer back reads it for every
  // record and would otherwise load the property block of each.
  std::optional<Origin> origin;
  KVectorChain bend_points;
  std::vector<LLabelId> labels;
  PropertyMap properties;
};

struct LLabel {
  std::string text;
  KVector position;
  KVector size;
  // The element this record stands for (see `LEdge::origin`).
  std::optional<Origin> origin;
  PropertyMap properties;
};

struct Layer {
  std::optional<LGraphId> graph;
  // Top to bottom.
  std::vector<LNodeId> nodes;
  KVector size;
  std::int32_t id = 0;
};

// One graph of the store: the top-level graph or the content of a node.
struct LayeredGraph {
  std::vector<LNodeId> layerless_nodes;
  std::vector<LayerId> layers;
  KVector size;
  Spacing padding;
  KVector offset;
  std::optional<LNodeId> parent_node;
  PropertyMap properties;
};

// An entry of the breaking-point inserter's chains.
struct BreakingPointEntry {
  std::optional<std::uint32_t> link;
  std::int32_t first = 0;
  std::int32_t second = 0;
  bool done = false;
};

// The entry that ends the chain from `start`: (true, the first entry not
// done) or (false, the last entry, done and without a link). A chain that
// runs into a cycle is a broken invariant.
std::pair<bool, std::uint32_t> breaking_point_chain_end(const std::vector<BreakingPointEntry>& entries,
                                                        std::uint32_t start);

class LGraph {
 public:
  LGraph() = default;

  // Creation: appended records, ids in arena order.
  LGraphId add_graph();
  // A NORMAL node belonging to the graph; not yet in its layerless list.
  LNodeId add_node(LGraphId graph);
  // A port attached to no node.
  LPortId add_port();
  LEdgeId add_edge();
  // A label attached to nothing: the caller lists it with its owner.
  LLabelId add_label(std::string text);
  // A layer of the graph, appended to its layer list.
  LayerId add_layer(LGraphId graph);
  // Room for this many more nodes, ports and edges, for an import that
  // knows about how many it creates: a flat graph's arenas then grow once
  // instead of moving every record along at each doubling. An arena that
  // must grow grows at least twofold, so a step run once per nested graph
  // stays linear. Ids are unaffected.
  void reserve_more(std::size_t nodes, std::size_t ports, std::size_t edges) {
    reserve_more_in(nodes_, nodes);
    reserve_more_in(ports_, ports);
    reserve_more_in(edges_, edges);
  }

  const LayeredGraph& graph(LGraphId id) const { return graphs_.at(id.value); }
  LayeredGraph& graph(LGraphId id) { return graphs_.at(id.value); }
  const LNode& node(LNodeId id) const { return nodes_.at(id.value); }
  LNode& node(LNodeId id) { return nodes_.at(id.value); }
  const LPort& port(LPortId id) const { return ports_.at(id.value); }
  LPort& port(LPortId id) { return ports_.at(id.value); }
  const LEdge& edge(LEdgeId id) const { return edges_.at(id.value); }
  LEdge& edge(LEdgeId id) { return edges_.at(id.value); }
  const LLabel& label(LLabelId id) const { return labels_.at(id.value); }
  LLabel& label(LLabelId id) { return labels_.at(id.value); }
  const Layer& layer(LayerId id) const { return layers_.at(id.value); }
  Layer& layer(LayerId id) { return layers_.at(id.value); }

  std::size_t graph_count() const { return graphs_.size(); }
  std::size_t node_count() const { return nodes_.size(); }
  std::size_t port_count() const { return ports_.size(); }
  std::size_t edge_count() const { return edges_.size(); }
  std::size_t label_count() const { return labels_.size(); }
  std::size_t layer_count() const { return layers_.size(); }

  // Link setters: the element leaves its old owner's list (the rest keep
  // their order) and is appended to the new owner's list, or inserted at
  // `index` of it as the removal left it. Setting the current owner again
  // moves the element to the end.
  void set_port_node(LPortId port, std::optional<LNodeId> node);
  void set_node_layer(LNodeId node, std::optional<LayerId> layer);
  void set_node_layer_at(LNodeId node, std::optional<LayerId> layer, std::size_t index);
  // Takes the layer's nodes of the given type out of it in one pass (the
  // rest keep their order), as `set_node_layer(node, std::nullopt)` on each
  // would.
  void detach_layer_nodes_of_type(LayerId layer, NodeType type);
  void set_edge_source(LEdgeId edge, std::optional<LPortId> port);
  void set_edge_target(LEdgeId edge, std::optional<LPortId> port);
  void set_edge_target_at(LEdgeId edge, std::optional<LPortId> port, std::size_t index);

  LNodeId edge_source_node(LEdgeId edge) const;
  LNodeId edge_target_node(LEdgeId edge) const;
  // Where a port's edges end in its node's graph: the node's position, the
  // port's position on it and the port's anchor added up.
  KVector absolute_anchor(LPortId id) const {
    const LPort& record = port(id);
    if (!record.node) throw InternalError("port without node");
    const LNode& owner = node(*record.node);
    return {owner.position.x + record.position.x + record.anchor.x,
            owner.position.y + record.position.y + record.anchor.y};
  }
  // Both ends' nodes in one layer (two without a layer count as one); a
  // self-loop never is.
  bool is_in_layer_edge(LEdgeId edge) const;

  std::vector<LEdgeId> node_incoming_edges(LNodeId node) const;
  std::vector<LEdgeId> node_outgoing_edges(LNodeId node) const;
  // Per port in port order: its incoming, then its outgoing edges.
  std::vector<LEdgeId> node_connected_edges(LNodeId node) const;
  std::vector<LEdgeId> port_connected_edges(LPortId port) const;

  // The ports of one side: one contiguous slice of the port list, from the
  // cached ranges when present, else from a scan that expects the list
  // grouped NORTH, EAST, SOUTH, WEST (a side in several runs keeps its
  // last run).
  std::vector<LPortId> ports_on_side(LNodeId node, PortSide side) const;
  // The same slice without a copy, for the walks that run once per port;
  // valid until the node's port list changes. Inline where the node's side
  // ranges are cached (the sweeps ask per node and pass); the list is
  // scanned out of line otherwise.
  std::span<const LPortId> ports_on_side_view(LNodeId id, PortSide side) const {
    const LNode& record = node(id);
    if (record.port_sides_cached && record.port_side_ranges) [[likely]] {
      const PortRange range = (*record.port_side_ranges)[static_cast<std::size_t>(side)];
      if (range.start <= range.end && range.end <= record.ports.size()) {
        return std::span<const LPortId>(record.ports.data() + range.start, range.end - range.start);
      }
    }
    return scanned_ports_on_side_view(id, side);
  }
  void cache_port_sides(LNodeId node);
  // The same with the ranges given, as `port_side_ranges` takes them.
  void cache_port_sides(LNodeId node, const PortSideRanges& ranges);
  // The side ranges of a list of `count` ports grouped NORTH, EAST, SOUTH,
  // WEST (a side in several runs keeps its last run), the i-th port's side
  // read from `side_of(i)`: what the cache takes from the port records.
  template <typename SideOf>
  static PortSideRanges port_side_ranges(std::size_t count, SideOf side_of) {
    PortSideRanges ranges{};
    PortSide current = PortSide::NORTH;
    std::uint32_t run_start = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
      const PortSide side = side_of(i);
      if (side != current) {
        if (i != run_start) ranges[static_cast<std::size_t>(current)] = PortRange{run_start, i};
        run_start = i;
      }
      current = side;
    }
    ranges[static_cast<std::size_t>(current)] = PortRange{run_start, static_cast<std::uint32_t>(count)};
    return ranges;
  }

  // The node's position in its layer; -1 without a layer.
  std::int32_t node_index_in_layer(LNodeId node) const;
  // The graph's layerless nodes, then each layer's nodes in layer order.
  std::vector<LNodeId> collect_graph_nodes(LGraphId graph) const;
  // The node's own graph, else its layer's.
  LGraphId graph_of_node(LNodeId node) const;
  // Takes the holding graph's left (top) padding and its offset out of
  // the node's x (y).
  void subtract_graph_padding_and_offset(LNodeId node, bool x, bool y);

  // Sets the port's side; a port whose anchor was not given explicitly
  // gets the anchor of that side from its own size (NORTH (w/2, 0), EAST
  // (w, h/2), SOUTH (w/2, h), WEST (0, h/2); UNDEFINED keeps it).
  void set_port_side(LPortId port, PortSide side);

  // Resizes the node, moving its ports by side and its right and bottom
  // labels along when asked, and empties its size constraints. The four
  // factors are rounded to single precision; an old width or height of 0
  // gives ratio 1 on that axis and moves no label.
  void resize_node(LNodeId node, double width, double height, bool move_ports, bool move_labels);

  // The position, relative to the graph's parent node, of the port that
  // the external port dummy stands for; moves the dummy onto the graph's
  // border.
  KVector external_port_position(LGraphId graph, LNodeId dummy, double port_width, double port_height);

  // Id-list filters: the ids that pass, in input order.
  std::vector<LNodeId> nodes_with_partition(const std::vector<LNodeId>& nodes) const;
  std::vector<LNodeId> filter_normal_nodes(const std::vector<LNodeId>& nodes) const;
  std::vector<LNodeId> positioned_normal_nodes(const std::vector<LNodeId>& nodes) const;
  std::vector<LPortId> ports_with_incoming_edges(const std::vector<LPortId>& ports) const;
  std::vector<LPortId> ports_with_outgoing_edges(const std::vector<LPortId>& ports) const;
  std::vector<LPortId> ports_with_side(const std::vector<LPortId>& ports, PortSide side) const;
  std::vector<LPortId> north_ports(const std::vector<LPortId>& ports) const;
  std::vector<LPortId> south_ports(const std::vector<LPortId>& ports) const;

  // Projections, one result per input id.
  std::vector<std::vector<LNodeId>> layer_node_lists(const std::vector<LayerId>& layers) const;
  std::vector<std::size_t> layer_node_counts(const std::vector<LayerId>& layers) const;
  // Per layer the largest left margin + width + right margin + spacing of
  // its nodes; 0 for an empty layer, NaN candidates ignored.
  std::vector<double> layer_widths(const std::vector<LayerId>& layers, double spacing) const;
  std::vector<LPortId> edge_source_ports(const std::vector<LEdgeId>& edges) const;
  std::vector<LPortId> edge_target_ports(const std::vector<LEdgeId>& edges) const;
  // (edge, true) for every incoming edge, then (edge, false) per outgoing.
  std::vector<std::pair<LEdgeId, bool>> port_edges_with_direction(LPortId port) const;

 private:
  // `ports_on_side_view` for a node without cached ranges (or with ranges
  // that do not fit its list, which it reports).
  std::span<const LPortId> scanned_ports_on_side_view(LNodeId id, PortSide side) const;
  template <typename Record>
  static void reserve_more_in(std::vector<Record>& arena, std::size_t more) {
    const std::size_t needed = arena.size() + more;
    if (needed > arena.capacity()) arena.reserve(std::max(needed, 2 * arena.capacity()));
  }

  std::vector<LayeredGraph> graphs_;
  std::vector<LNode> nodes_;
  std::vector<LPort> ports_;
  std::vector<LEdge> edges_;
  std::vector<LLabel> labels_;
  std::vector<Layer> layers_;
};

// Aliases by which other steps know the layer-width projection.
inline std::vector<double> layer_widths_with_margins(const LGraph& graph, const std::vector<LayerId>& layers,
                                                     double spacing) {
  return graph.layer_widths(layers, spacing);
}

}  // namespace velmar::lyrix
