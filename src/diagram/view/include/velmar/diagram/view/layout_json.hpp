#pragma once

// The JSON side of the layout stage, for callers that hold a prepared view
// as JSON (tests, benchmarks and `diagram-dump`): the view kind a prepared
// view's JSON names, the JSON forms of the layouts' answers, and a
// catalogue view of view data read as its draw input. The layout itself
// reads and answers records only.

#include <string>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/common/result.hpp"
#include "velmar/diagram/view/behavior_view.hpp"
#include "velmar/diagram/view/draw_error.hpp"
#include "velmar/diagram/view/kind_names.hpp"
#include "velmar/diagram/view/prepared_view.hpp"

namespace velmar::diagram {

// The kind of layout a prepared view's JSON takes: the kind its "view"
// names (any value read as its display text), the general view when it
// names none or an unknown one.
[[nodiscard]] DiagramViewKind prepared_view_layout_kind(const common::JsonValue& prepared);

// An interconnection view's laid-out graph as JSON: the draw input's form
// with the layout's diagnostics in its "interconnectionLayout".
[[nodiscard]] common::JsonValue interconnection_layout_json(const InterconnectionViewGraph& graph,
                                                            const std::vector<std::string>& diagnostics);

// A behaviour view's layout as JSON: {"prepared", "behaviorLayout"}, the
// prepared view as it was with what the layout decided written in (a
// state machine's chosen direction in its "meta", a vertical flow's
// "pinsTopAndBottom" on the nodes it put on them).
[[nodiscard]] common::JsonValue behavior_layout_json(const common::JsonValue& prepared, const BehaviorDrawInput& laid_out,
                                                     bool state_transition);

// The draw input of a catalogue view of view data: its records written as
// the JSON they came as and read by the draw input's rules.
[[nodiscard]] common::Result<DrawInput, DrawError> catalog_view_data_input(PreparedViewRecord&& prepared);

}  // namespace velmar::diagram
