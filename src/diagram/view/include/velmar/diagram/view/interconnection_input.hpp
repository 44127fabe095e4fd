#pragma once

// An interconnection view as its layout reads it: the parts with their
// ports and the connectors, with what the drawing receives of each, read
// from the prepared records or from the JSON of a prepared view (view data
// an editor sent, and tests) by the display texts of its members.

#include <cstddef>
#include <string>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/draw_error.hpp"
#include "velmar/diagram/view/draw_input.hpp"
#include "velmar/diagram/view/list_filters.hpp"
#include "velmar/diagram/view/prepared_view.hpp"

namespace velmar::diagram {

// A port of a part as the layout reads it: what the port record holds, or
// the display texts of a port's JSON ("attributes" "portSide" standing in
// for a missing "portSide", "sideHint" and "scenePortId" read from its
// "attributes").
struct LayoutPort : PortTexts {
  std::string scene_port_id;
  // The part the port names as its owner: its "attributes" "parentId",
  // else its own "parentId" (empty when neither is given).
  std::string parent_id;
  std::string label;  // `port_label_text` (`view/display_text.hpp`)
};

// A part (or container) of an interconnection view as the layout reads it,
// with the attributes the drawing receives.
struct LayoutPart {
  std::string id;
  std::string label;
  std::string kind;
  std::string container_id;  // "containerId" when a text
  std::string qualified_name;
  std::string part_type;     // the display text of "partType"
  bool typed = false;        // "partType" a text that is not empty
  bool synthetic_container = false;
  bool synthetic_package = false;
  bool disclosure = false;   // "disclosure" a text
  bool closed = false;       // "closedParts" at least 1
  std::size_t named_children = 0;  // "children" objects with a name
  std::vector<LayoutPort> ports;
  // "containerId" as `read_attribute_text` gives it (the container chain
  // of the connector routes' common offset).
  std::string container_text;
  // What the drawing reads of the part, and the attributes its JSON form
  // writes (of a record, only when the draw input is written).
  InterconnectionPartFacts facts;
  AttributeMap attributes;
};

// A connector as the layout reads it: its ends' references (the port end
// when given, else the element end), whether it declares a port end, and
// the edge the drawing receives.
struct LayoutConnector {
  std::string source_reference;  // "sourcePortId", else "sourceId"
  std::string target_reference;
  std::string source_count_reference;  // "sourceId", else the edge's "source"
  std::string target_count_reference;
  bool declares_port = false;  // "sourcePortId" or "targetPortId" a text
  // Without a layout, with its connector facts (and, of a record, its
  // attributes only when the draw input is written).
  LaidOutEdge edge;
};

// The prepared interconnection view the layout reads.
struct InterconnectionInput {
  std::string title;
  // Whether the laid-out parts and connectors carry their attribute maps
  // (the JSON draw input's) besides their facts.
  bool written_attributes = true;
  // The view's meta (of a record, written only for a written draw input)
  // and what the drawing reads of it.
  common::JsonValue meta;
  InterconnectionMeta drawn_meta;
  std::vector<LayoutPart> parts;
  std::vector<LayoutConnector> connectors;
};

// The layout's reading of a prepared view: of its records (parts with their
// ports, connectors: their facts read from the fields, their attribute maps
// written only for a written draw input), or of its JSON (view data an
// editor sent, and tests).
[[nodiscard]] InterconnectionInput read_interconnection_input(const PreparedViewRecord& view,
                                                              DrawInputUse use = DrawInputUse::Written);
[[nodiscard]] InterconnectionInput read_interconnection_input(PreparedViewRecord&& view,
                                                              DrawInputUse use = DrawInputUse::Written);
[[nodiscard]] InterconnectionInput read_interconnection_input(const common::JsonValue& prepared);
// One part of a prepared view's JSON.
[[nodiscard]] LayoutPart read_layout_part(const common::JsonValue& node);

}  // namespace velmar::diagram
