#pragma once

// The one door of the diagram layout to the layout engine: a DLK JSON
// graph, authored with every edge on the root, goes through a fresh layout
// service and comes back laid out, again with every edge on the root and
// edge coordinates in the root's frame. A driver that builds its graph
// itself describes it as a `LayoutGraph` instead: the engine's graph is
// made from it directly, and the boxes come back by node.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/common/result.hpp"

namespace velmar::diagram_layout {

struct DiagramLayoutError {
  enum class Kind : std::uint8_t { InvalidInput, RootNotObject, NestedEdges, LayoutFailed, EdgeWithoutId, DuplicateEdgeId };

  Kind kind = Kind::InvalidInput;
  // The carried text; for NestedEdges the node's id, none when it had no
  // string id.
  std::optional<std::string> text;

  static DiagramLayoutError invalid_input(std::string text) { return {Kind::InvalidInput, std::move(text)}; }
  static DiagramLayoutError root_not_object() { return {Kind::RootNotObject, std::nullopt}; }
  static DiagramLayoutError nested_edges(std::optional<std::string> id) { return {Kind::NestedEdges, std::move(id)}; }
  static DiagramLayoutError layout_failed(std::string text) { return {Kind::LayoutFailed, std::move(text)}; }
  static DiagramLayoutError edge_without_id() { return {Kind::EdgeWithoutId, std::nullopt}; }
  static DiagramLayoutError duplicate_edge_id(std::string id) { return {Kind::DuplicateEdgeId, std::move(id)}; }

  // The text shown to users.
  std::string message() const;

  friend bool operator==(const DiagramLayoutError&, const DiagramLayoutError&) = default;
};

common::Result<common::JsonValue, DiagramLayoutError> layout_dlk_json_graph(const common::JsonValue& graph);

// A graph of nodes and root edges as a driver builds it, laid out as the
// DLK JSON graph `to_dlk_json` writes would be: node 0 is the root, each
// node's children are laid out in the order they were added, and the
// engine's graph is made depth first as the JSON import makes it.
class LayoutGraph {
 public:
  using Node = std::uint32_t;
  static constexpr Node kRoot = 0;

  using Port = std::uint32_t;

  struct Label {
    std::string id;
    std::string text;
    double width = 0.0;
    double height = 0.0;
    // The label's "layoutOptions" (an object), or null for none.
    common::JsonValue options;
  };

  explicit LayoutGraph(std::string root_id);

  // A child of `parent`. Ids are JSON values as a DLK JSON graph holds
  // them (read by the import's rules: a string, or an integer as its
  // text); a width or height that is not finite is left unset, as the
  // import leaves a null.
  Node add_node(Node parent, common::JsonValue id, double width, double height);
  // The node's "layoutOptions" (an object of option ids and values); an
  // option may be removed again before a run.
  common::JsonValue& options(Node node) { return nodes_[node].options; }
  const common::JsonValue& options(Node node) const { return nodes_[node].options; }
  // A port of `node`, laid out in the node's frame, with its labels and
  // "layoutOptions" (an object, or null for none). Edges may name it as
  // an end, as they name nodes (a node's id comes first).
  Port add_port(Node node, common::JsonValue id, double width, double height, std::vector<Label> labels,
                common::JsonValue options);
  // A root edge with at most one label; its ends are nodes or ports named by id
  // (read as the import reads a reference: a string, or a number's text;
  // a repeated id names the node added last under it).
  void add_edge(common::JsonValue id, common::JsonValue source, common::JsonValue target, std::optional<Label> label);
  void reserve(std::size_t nodes, std::size_t edges);

  [[nodiscard]] std::size_t node_count() const { return nodes_.size(); }
  [[nodiscard]] std::size_t edge_count() const { return edges_.size(); }
  [[nodiscard]] const std::vector<Node>& children(Node node) const { return nodes_[node].children; }
  [[nodiscard]] const std::vector<Port>& ports(Node node) const { return nodes_[node].ports; }
  // The id a node was added with.
  [[nodiscard]] const common::JsonValue& node_id(Node node) const { return nodes_[node].id; }
  [[nodiscard]] std::size_t port_count() const { return ports_.size(); }
  // The id a port was added with.
  [[nodiscard]] const common::JsonValue& port_id(Port port) const { return ports_[port].id; }

  // The DLK JSON graph of the description (for `velmar/layout` and tests).
  [[nodiscard]] common::JsonValue to_dlk_json() const;

 private:
  friend struct LayoutGraphAccess;

  struct NodeRecord {
    common::JsonValue id;
    Node parent = kRoot;
    std::optional<double> width;
    std::optional<double> height;
    common::JsonValue options;
    std::vector<Node> children;
    std::vector<Port> ports;
  };
  struct PortRecord {
    common::JsonValue id;
    std::optional<double> width;
    std::optional<double> height;
    std::vector<Label> labels;
    common::JsonValue options;
  };
  struct EdgeRecord {
    common::JsonValue id;
    common::JsonValue source;
    common::JsonValue target;
    std::optional<Label> label;
  };

  std::vector<NodeRecord> nodes_;
  std::vector<PortRecord> ports_;
  std::vector<EdgeRecord> edges_;
};

// A laid-out `LayoutGraph`. Boxes are by node, x and y in the root's frame
// (the root's own position not added, a coordinate that is not finite
// counted as 0 on the way down) and as the engine left them otherwise
// (which may not be finite). Edges are by edge, each the object the DLK
// JSON export writes for it, its coordinates in the root's frame.
struct LaidOutGraph {
  struct Box {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;
  };
  // A port's box is in its node's frame, each label's in its port's, as
  // the engine left them; its side is the text of its side option after
  // the run, when it has one.
  struct Label {
    Box box;
    std::string text;
  };
  struct Port {
    Box box;
    std::string id;
    std::optional<std::string> side;
    std::vector<Label> labels;
  };
  std::vector<Box> nodes;
  std::vector<Port> ports;  // by port
  std::vector<common::JsonValue> edges;
  // The ids the laid-out graph knows its nodes by, distinct (a repeated
  // id is given a suffix, as the DLK JSON export does; ports' ids are
  // made distinct among ports alike).
  std::vector<std::string> node_ids;
};

common::Result<LaidOutGraph, DiagramLayoutError> layout_graph(const LayoutGraph& graph);

// Compact JSON text written without recursion; when the value nests deeper
// than the reader accepts, the text stops right after the first opening
// bracket past that depth, so that reading it fails there.
std::string write_compact_text(const common::JsonValue& value, std::size_t depth_limit);

// True when reading the compact text of `value` gives `value` back, kind
// for kind: every string and key is UTF-8, every double finite, every
// signed number negative, and containers nest no deeper than the reader
// accepts. Walked without recursion.
bool reads_back_unchanged(const common::JsonValue& value);

}  // namespace velmar::diagram_layout
