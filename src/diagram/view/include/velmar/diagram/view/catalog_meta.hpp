#pragma once

// What the sequence, grid, browser and geometry views draw besides their
// nodes: the view's metadata as records, each text already the display
// text the drawing shows or matches, read from the "meta" object of a
// prepared view's JSON (`read_catalog_meta`, for editors and tests that
// send the JSON draw input) or filled by preparation.
//
// The reader never fails: a member that is missing or of another shape
// reads as its default, as the field comments say. "The first present of
// a, b" is the value under the first of the keys the object holds,
// whatever it is; its text is its display text (display_text.hpp), null,
// an array or an object giving the empty text unless said otherwise.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

// ---- Sequence views ("sequenceDiagram") ----

struct SequenceLifeline {
  std::string key;          // the first present of "id", "name"
  std::string name;         // the first present of "name", "label": matched against node labels and names
  std::string label;        // what the header shows: that value's text, the key for null or no text
  std::string measured;     // the first present of "name", "label", "id": what the column width allows for
  std::string type_name;    // "typeName" when a text
  friend bool operator==(const SequenceLifeline&, const SequenceLifeline&) = default;
};

struct SequenceMessageRow {
  std::string id;      // the first present of "id", "name", "label"
  std::string source;  // the first present of "source", "from"
  std::string target;  // the first present of "target", "to"
  // The ends the lifeline pitch is measured between: the first present of
  // "source", "from", "sourceId" (of "target", "to", "targetId"), absent
  // when none is.
  std::optional<std::string> pitch_source;
  std::optional<std::string> pitch_target;
  // "name" (else "label"), with " : " and a non-empty "payloadName" text
  // after it (the payload alone when the name is empty).
  std::string label;
  // "order" as a finite number (a number or a decimal text), absent when
  // it has none or one so large that its row would not be finite.
  std::optional<double> order;
  bool is_return = false;  // the first present of "kind", "type" holds "return" or "reply", any case
  friend bool operator==(const SequenceMessageRow&, const SequenceMessageRow&) = default;
};

struct SequenceActivation {
  std::string lifeline;        // the first present of "on_lifeline", "onLifeline", "lifeline", "on"
  std::string start_message;   // the first present of "start_message", "startMessage", "start"
  std::string finish_message;  // the first present of "finish_message", "finishMessage", "finish"
  friend bool operator==(const SequenceActivation&, const SequenceActivation&) = default;
};

struct SequenceOperand {
  // The texts of the first present of "message_ids", "messageIds",
  // "messages" when it is an array.
  std::vector<std::string> message_ids;
  std::string guard;  // the first present of "guard", "condition"
  friend bool operator==(const SequenceOperand&, const SequenceOperand&) = default;
};

struct SequenceFragment {
  std::string op;  // the first present of "kind", "type"; "fragment" for none, null or no text
  std::vector<SequenceOperand> operands;
  friend bool operator==(const SequenceFragment&, const SequenceFragment&) = default;
};

struct SequenceDiagramMeta {
  std::vector<SequenceLifeline> lifelines;
  std::vector<SequenceMessageRow> messages;  // in the written order
  std::vector<SequenceActivation> activations;
  std::vector<SequenceFragment> fragments;
  // "sourceMessageCount" above 0 (a number or a decimal text).
  bool has_source_messages = false;
  friend bool operator==(const SequenceDiagramMeta&, const SequenceDiagramMeta&) = default;
};

// ---- Grid views ----

struct GridColumn {
  std::string key;
  std::string label;
  std::string notation_status;
  double width = 220.0;
  friend bool operator==(const GridColumn&, const GridColumn&) = default;
};

struct MatrixAxisEntry {
  std::string id;
  std::string label;
  friend bool operator==(const MatrixAxisEntry&, const MatrixAxisEntry&) = default;
};

// An axis of a relationship matrix: its entries when "matrixRows" (or
// "matrixColumns") is a non-empty array, an entry without a non-empty "id"
// text left out; else the non-empty texts of "matrixRowIds" (or
// "matrixColIds") when that is an array.
struct MatrixAxis {
  std::vector<MatrixAxisEntry> entries;
  std::vector<std::string> ids;
  friend bool operator==(const MatrixAxis&, const MatrixAxis&) = default;
};

// A drawn row of a catalogue view (a table row, a browser row, a geometry
// card) as it finds its node: its "id" text and its name, the first of
// "label", "name", "id" that is present and not null.
struct CatalogRowName {
  std::string id;
  std::string name;
  friend bool operator==(const CatalogRowName&, const CatalogRowName&) = default;
};

// A table row: the display text of each member (of equal names the first).
struct GridTableRow {
  CatalogRowName row;
  common::KeySortedMap<std::string> texts;
  [[nodiscard]] std::string_view text(std::string_view key) const;
  friend bool operator==(const GridTableRow&, const GridTableRow&) = default;
};

// A marked cell of a relationship matrix ("present" missing, not a boolean
// or true); unmarked cells draw nothing and are not kept.
struct MatrixCell {
  std::string source;
  std::string target;
  std::string edge_id;  // "edgeId"
  std::string kind;     // "kind"; unread when `labels` has texts
  std::vector<std::string> labels;  // the texts of "labels" when a non-empty array
  // What the cell's marks stand for: its labels, else its kind.
  [[nodiscard]] std::span<const std::string> marks() const {
    return labels.empty() ? std::span<const std::string>(&kind, 1) : std::span<const std::string>(labels);
  }
  friend bool operator==(const MatrixCell&, const MatrixCell&) = default;
};

struct GridMeta {
  bool relationship_matrix = false;  // "relationshipMatrix" true
  bool provisional = false;          // "provisional" true
  // The table: "cells" and "columns" when each is a non-empty array.
  std::optional<std::vector<GridTableRow>> rows;
  std::optional<std::vector<GridColumn>> columns;
  MatrixAxis matrix_rows;     // "matrixRows", "matrixRowIds"
  MatrixAxis matrix_columns;  // "matrixColumns", "matrixColIds"
  std::vector<MatrixCell> matrix_cells;  // "matrixCells", the marked ones in order
  friend bool operator==(const GridMeta&, const GridMeta&) = default;
};

// ---- Browser views ----

struct BrowserTreeRow {
  CatalogRowName row;
  std::string parent_id;       // "parentId"
  double depth = 0.0;          // "depth" when a finite number, else 0
  std::string qualified_name;  // "qualifiedName"
  bool has_children = false;   // "hasChildren" true
  std::string label;           // "label", else "name" (present, not null, not empty), else "Unnamed"
  std::string kind;            // "kind", "element" for none or null
  std::string members;         // "members"
  std::string key;             // "key"
  std::string membership;      // "membership"
  std::string visibility;      // "visibility"
  friend bool operator==(const BrowserTreeRow&, const BrowserTreeRow&) = default;
};

struct BrowserMeta {
  std::optional<std::vector<BrowserTreeRow>> rows;  // "rows" when a non-empty array
  bool hierarchy = false;                       // "hierarchyLayout" true
  std::vector<std::string> collapsed_row_ids;   // "collapsedRowIds": the non-empty texts
  friend bool operator==(const BrowserMeta&, const BrowserMeta&) = default;
};

// ---- Geometry views ----

struct GeometryCard {
  CatalogRowName row;  // its name is the card's label
  std::string kind;    // "kind", "element" for none or null
  friend bool operator==(const GeometryCard&, const GeometryCard&) = default;
};

struct GeometryMeta {
  std::optional<std::vector<GeometryCard>> cards;  // "elements" when a non-empty array
  bool provisional = false;                        // "provisional" true
  friend bool operator==(const GeometryMeta&, const GeometryMeta&) = default;
};

// ---- The view ----

struct CatalogViewMeta {
  std::optional<SequenceDiagramMeta> sequence;  // "sequenceDiagram" when an object
  // "projectionLimitations": one entry per limitation, its "code" when a text.
  std::vector<std::optional<std::string>> limitation_codes;
  GridMeta grid;
  BrowserMeta browser;
  GeometryMeta geometry;
  friend bool operator==(const CatalogViewMeta&, const CatalogViewMeta&) = default;
};

// The metadata a view of `kind` draws (the other kinds' parts stay empty).
[[nodiscard]] CatalogViewMeta read_catalog_meta(const common::JsonValue& meta, std::optional<DiagramViewKind> kind);

// The records one entry reads as.
[[nodiscard]] SequenceLifeline read_sequence_lifeline(const common::JsonValue& lifeline);
[[nodiscard]] SequenceMessageRow read_sequence_message(const common::JsonValue& message);
[[nodiscard]] CatalogRowName read_catalog_row_name(const common::JsonValue& row);
[[nodiscard]] GridTableRow read_grid_table_row(const common::JsonValue& row);
[[nodiscard]] BrowserTreeRow read_browser_row(const common::JsonValue& row);
// One column per entry: "key" (else "name"), "label" (else "Column"),
// "notationStatus", each 220 wide.
[[nodiscard]] std::vector<GridColumn> read_grid_columns(std::span<const common::JsonValue> entries);
[[nodiscard]] MatrixAxis read_matrix_axis(const common::JsonValue* entries, const common::JsonValue* ids);

// A node's attributes as the table row the grid draws for it when the
// view has no cells.
[[nodiscard]] GridTableRow grid_row_of_attributes(const AttributeMap& attributes);
// A node's "qualifiedName" attribute when a text.
[[nodiscard]] std::optional<std::string_view> qualified_name_attribute(const AttributeMap& attributes);

}  // namespace velmar::diagram
