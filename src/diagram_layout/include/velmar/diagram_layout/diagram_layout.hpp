#pragma once

// The one door of the diagram layout to the layout engine: a DLK JSON
// graph, authored with every edge on the root, goes through a fresh layout
// service and comes back laid out, again with every edge on the root and
// edge coordinates in the root's frame.

#include <cstdint>
#include <optional>
#include <string>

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
