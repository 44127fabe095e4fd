#pragma once

// The one door of the diagram layout to the layout engine: a DLK JSON
// graph, authored with every edge on the root, goes through a fresh layout
// service and comes back laid out, again with every edge on the root and
// edge coordinates in the root's frame. A driver that builds its graph
// itself describes it as a `LayoutGraph` instead: the engine's graph is
// made from it directly, and the boxes and edges come back by node and
// edge as typed values.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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

// Layout options as a DLK JSON graph's "layoutOptions" object holds them:
// option ids (or their short forms) with the texts of their values, in
// order. The engine takes each one it knows whose text it reads, in this
// order.
class LayoutOptions {
 public:
  using Entry = std::pair<std::string, std::string>;

  LayoutOptions() = default;
  LayoutOptions(std::initializer_list<Entry> entries) : entries_(entries) {}

  // An existing key keeps its place and takes the value; a new one is
  // appended.
  void set(std::string_view key, std::string value);
  // Appends an entry without looking for its key, which must be new: for
  // callers whose keys are distinct by construction.
  void append(std::string key, std::string value) { entries_.emplace_back(std::move(key), std::move(value)); }
  // Removes the key; the last entry moves into the freed place. False
  // when the key is missing.
  bool remove(std::string_view key);
  [[nodiscard]] const std::string* find(std::string_view key) const;
  [[nodiscard]] bool empty() const { return entries_.empty(); }
  [[nodiscard]] std::size_t size() const { return entries_.size(); }
  [[nodiscard]] const std::vector<Entry>& entries() const { return entries_; }
  void reserve(std::size_t count) { entries_.reserve(count); }

  // As the "layoutOptions" object of a DLK JSON graph.
  [[nodiscard]] common::JsonValue to_json() const;

  friend bool operator==(const LayoutOptions&, const LayoutOptions&) = default;

 private:
  std::vector<Entry> entries_;
};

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
    LayoutOptions options;
  };

  explicit LayoutGraph(std::string root_id);

  // A child of `parent`; a width or height that is not finite is left
  // unset, as the import leaves a null.
  Node add_node(Node parent, std::string id, double width, double height);
  // The node's layout options; an option may be removed again before a
  // run.
  LayoutOptions& options(Node node) { return nodes_[node].options; }
  const LayoutOptions& options(Node node) const { return nodes_[node].options; }
  // A port of `node`, laid out in the node's frame, with its labels and
  // options. Edges may name it as an end, as they name nodes (a node's id
  // comes first).
  Port add_port(Node node, std::string id, double width, double height, std::vector<Label> labels,
                LayoutOptions options);
  // A root edge with at most one label; its ends are nodes or ports named
  // by id (a repeated id names the node added last under it).
  void add_edge(std::string id, std::string source, std::string target, std::optional<Label> label);
  void reserve(std::size_t nodes, std::size_t edges);

  [[nodiscard]] std::size_t node_count() const { return nodes_.size(); }
  [[nodiscard]] std::size_t edge_count() const { return edges_.size(); }
  [[nodiscard]] const std::vector<Node>& children(Node node) const { return nodes_[node].children; }
  [[nodiscard]] const std::vector<Port>& ports(Node node) const { return nodes_[node].ports; }
  // The id a node was added with.
  [[nodiscard]] const std::string& node_id(Node node) const { return nodes_[node].id; }
  [[nodiscard]] std::size_t port_count() const { return ports_.size(); }
  // The id a port was added with.
  [[nodiscard]] const std::string& port_id(Port port) const { return ports_[port].id; }

  // The DLK JSON graph of the description (for `velmar/layout` and tests):
  // the root's "layoutOptions" always, another element's when it has any.
  [[nodiscard]] common::JsonValue to_dlk_json() const;

 private:
  friend struct LayoutGraphAccess;

  struct NodeRecord {
    std::string id;
    Node parent = kRoot;
    std::optional<double> width;
    std::optional<double> height;
    LayoutOptions options;
    std::vector<Node> children;
    std::vector<Port> ports;
  };
  struct PortRecord {
    std::string id;
    std::optional<double> width;
    std::optional<double> height;
    std::vector<Label> labels;
    LayoutOptions options;
  };
  struct EdgeRecord {
    std::string id;
    std::string source;
    std::string target;
    std::optional<Label> label;
  };

  std::vector<NodeRecord> nodes_;
  std::vector<PortRecord> ports_;
  std::vector<EdgeRecord> edges_;
};

// A laid-out `LayoutGraph`. Boxes are by node, x and y in the root's frame
// (the root's own position not added, a coordinate that is not finite
// counted as 0 on the way down) and as the engine left them otherwise
// (which may not be finite). Edges are by edge, in the root's frame.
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
  // An edge's coordinates: a value the engine left not finite is NaN (the
  // DLK JSON export writes it as null); a finite one moved into the root's
  // frame stays a number, even where the move overflows.
  struct Point {
    double x = 0.0;
    double y = 0.0;
  };
  struct Section {
    Point start;
    std::vector<Point> bends;
    Point end;
  };
  struct EdgeLabel {
    std::string id;  // empty when it has none
    std::string text;
    Box box;
  };
  struct Edge {
    // Under the ids the laid-out graph knows its elements by (see
    // `node_ids`); an end is the first of its kind, none when there is none.
    std::string id;
    std::optional<std::string> source;
    std::optional<std::string> target;
    std::vector<Section> sections;
    std::vector<EdgeLabel> labels;
  };
  std::vector<Box> nodes;
  std::vector<Port> ports;  // by port
  std::vector<Edge> edges;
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
