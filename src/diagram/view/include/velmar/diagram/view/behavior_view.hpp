#pragma once

// A state-transition or action-flow view as its layout and its drawing
// read it: every node and edge with the fields of its view kind, typed.
// Built from the prepared records (the command's and the editor's
// products) or read from the JSON of a prepared view (view data an editor
// sent, a client's draw input), where every field is read as the layout
// and the drawing read attributes: texts as their display texts, lists of
// parameters from "inputs" (else "inputParameters") and "outputs" (else
// "outputParameters").

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

struct PreparedView;
struct PreparedViewRecord;

struct NodeSize {
  double width = 0.0;
  double height = 0.0;
  friend bool operator==(const NodeSize&, const NodeSize&) = default;
};

// A parameter pin of an action.
struct BehaviorPin {
  std::string id;     // the display text of its "id"; empty: the pin takes no flow
  std::string label;  // the text beside it
  // The text its label column is measured by: the first non-empty of its
  // name and label, else its own display text.
  std::string measured;
  std::optional<std::string> direction;
  friend bool operator==(const BehaviorPin&, const BehaviorPin&) = default;
};

struct BehaviorNode {
  std::string id;
  std::string label;
  std::string kind;
  // The text a state's box is measured by: its label, else its "name".
  std::string title;
  std::string container_id;  // untrimmed, empty when none
  // State vertices: the first non-empty of "entry"/"entryAction",
  // "do"/"doAction" and "exit"/"exitAction".
  std::string entry;
  std::string do_action;
  std::string exit;
  bool state_definition = false;
  std::optional<std::vector<std::string>> regions;  // "regions", else "children", when a list
  // Actions.
  std::vector<BehaviorPin> inputs;
  std::vector<BehaviorPin> outputs;
  std::size_t parameter_count = 0;  // the longest of the four parameter lists
  bool pins_top_and_bottom = false;
  std::optional<NodeSize> layout_size;
  std::string swim_lane;      // trimmed
  std::string notation_role;  // trimmed, empty when none
  std::string flow_kind;      // "stateType", else "kind", else the node's kind, lower-cased
  bool perform_type = false;  // "actionType" (else "type") names a perform action
  friend bool operator==(const BehaviorNode&, const BehaviorNode&) = default;
};

struct BehaviorEdge {
  std::string id;
  std::string source;
  std::string target;
  std::string label;
  std::optional<std::string> edge_kind;
  bool self_loop = false;
  bool succession = false;
  bool streaming_flow = false;
  bool conditional = false;
  // Trimmed display texts, empty when none.
  std::string guard;
  std::string effect;
  std::string accept;
  std::string send;
  std::string trigger;
  std::string transition_name;
  std::string semantic_id;
  std::string flow_kind;
  std::string condition;
  // Untrimmed: the parameters a flow joins.
  std::string source_parameter;
  std::string target_parameter;
  friend bool operator==(const BehaviorEdge&, const BehaviorEdge&) = default;
};

struct BehaviorView {
  std::string title;
  std::string view;
  std::vector<BehaviorNode> nodes;
  std::vector<BehaviorEdge> edges;
  std::optional<std::string> layout_direction;  // the meta's, when a text
  bool typed_projection = false;
  common::JsonValue meta;  // passed through as it is
  friend bool operator==(const BehaviorView&, const BehaviorView&) = default;
};

// The view of the records of a state-transition or action-flow view; of
// view data an editor sent, its prepared JSON read leniently.
[[nodiscard]] BehaviorView behavior_view_of(PreparedViewRecord&& record);
// The view of a prepared view read strictly (a client's draw input).
[[nodiscard]] BehaviorView behavior_view_of(const PreparedView& prepared);
// The view of a prepared view's JSON read leniently, as the layout reads
// it: a missing member is empty, a value of another kind its display text.
[[nodiscard]] BehaviorView behavior_view_of_json(const common::JsonValue& prepared);

// Notes the direction a view is drawn in, when its metadata is an object
// or not given: in `layout_direction` and as the metadata's
// "layoutDirection" (metadata not given becomes an object). Other
// metadata is left as it is.
void set_layout_direction(BehaviorView& view, std::string_view direction);

// The text of a pin entry: a text as it is; an object's "name", else its
// "label" (a text as it is, any other value as compact JSON), else empty;
// any other value as compact JSON.
[[nodiscard]] std::string pin_entry_display_text(const common::JsonValue& entry);

}  // namespace velmar::diagram
