#pragma once

// The errors of the draw entry and the decoding of draw input for a named
// view kind.
//
// A `DrawError` is shown as one line: an input error as its
// `DrawInputError`'s text ("diagram_draw has no native renderer for view
// `<kind>`" or "invalid native draw input: <message>"), a layout failure as
// "Native diagram layout failed: <text>", a payload that is no JSON value
// as "invalid visualization payload: <message>". A draw-input record that
// does not read becomes the invalid-input message "failed to decode
// <label>: <reader's message>".

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/common/result.hpp"
#include "velmar/diagram/view/draw_input.hpp"
#include "velmar/diagram/view/layout_id_table.hpp"

namespace velmar::diagram {

struct DrawInputError {
  enum class Kind : std::uint8_t { UnsupportedView, InvalidInput };
  Kind kind = Kind::InvalidInput;
  // The view kind as found (may be empty), or the message.
  std::string detail;

  static DrawInputError unsupported_view(std::string view) { return {Kind::UnsupportedView, std::move(view)}; }
  static DrawInputError invalid_input(std::string message) { return {Kind::InvalidInput, std::move(message)}; }
  [[nodiscard]] std::string text() const;
  friend bool operator==(const DrawInputError&, const DrawInputError&) = default;
};

struct DrawError {
  enum class Kind : std::uint8_t { Input, Layout, InvalidPayload };
  Kind kind = Kind::InvalidPayload;
  DrawInputError input;  // for `Input`
  // The layout failure's text, or the payload message.
  std::string detail;

  static DrawError from_input(DrawInputError error) { return {Kind::Input, std::move(error), {}}; }
  static DrawError layout(std::string failure_text) { return {Kind::Layout, {}, std::move(failure_text)}; }
  static DrawError invalid_payload(std::string message) { return {Kind::InvalidPayload, {}, std::move(message)}; }
  [[nodiscard]] std::string text() const;
  friend bool operator==(const DrawError&, const DrawError&) = default;
};

// The text of an error, as the user sees it.
[[nodiscard]] inline std::string fmt_draw_error(const DrawError& error) { return error.text(); }

// The labels of the draw inputs in decode messages.
inline constexpr std::string_view kGeneralViewDrawInput = "general-view draw input";
inline constexpr std::string_view kInterconnectionViewDrawInput = "interconnection-view draw input";
inline constexpr std::string_view kBehaviorDrawInputLabel = "action-flow/state-transition draw input";
inline constexpr std::string_view kGridViewDrawInput = "grid-view draw input";
inline constexpr std::string_view kBrowserViewDrawInput = "browser-view draw input";
inline constexpr std::string_view kSequenceViewDrawInput = "sequence-view draw input";
inline constexpr std::string_view kGeometryViewDrawInput = "geometry-view draw input";

// A view payload given as bytes: exactly one JSON value, or the
// invalid-payload error with the reader's message and position.
[[nodiscard]] common::Result<common::JsonValue, DrawError> parse_view_payload(std::string_view bytes);

// Each reads its record from a copy of the value (the caller's value is
// left as it was); a failure is the invalid-input error "failed to decode
// <label>: <message>".
[[nodiscard]] common::Result<PreparedView, DrawError> decode_prepared_view(const common::JsonValue& value,
                                                                         std::string_view label);
[[nodiscard]] common::Result<GeneralViewGraph, DrawError> decode_general_view_graph(const common::JsonValue& value);
// The same, the record taken from the value itself.
[[nodiscard]] common::Result<GeneralViewGraph, DrawError> decode_general_view_graph(common::JsonValue&& value);
[[nodiscard]] common::Result<InterconnectionViewGraph, DrawError> decode_interconnection_view_graph(
    const common::JsonValue& value);
[[nodiscard]] common::Result<BehaviorDrawInput, DrawError> decode_behavior_draw_input(const common::JsonValue& value);

// An interconnection view's graph with the layout ids of its nodes and
// ports, as the layout gave them.
struct InterconnectionDrawInput {
  InterconnectionViewGraph graph;
  LayoutIdTable layout_ids;
};

// What the layout hands the drawing, one record per view kind: a general
// view's graph, a behaviour view's prepared view and layout, an
// interconnection view's graph, or the prepared view itself (sequence,
// grid, browser and geometry views, laid out by their renderers).
using DrawInput = std::variant<GeneralViewGraph, BehaviorDrawInput, InterconnectionDrawInput, PreparedView>;

// What a draw input is made for: the drawing, which reads an
// interconnection view's parts, connectors and meta by their typed facts
// only, or also its JSON form (`draw_input_json`), which writes their
// attribute maps and the meta (a drawing's input written leaves them empty).
enum class DrawInputUse : std::uint8_t { Drawing, Written };

// The draw input of its JSON form (editors' and tests' draw input): a
// {"prepared", "behaviorLayout"} object is a behaviour draw input; else
// the kind is the "view" text (of the object, else of its "prepared"
// member; the general view when neither has one). An interconnection
// graph's layout ids are built from its nodes. A kind without a renderer
// answers the no-renderer error; action-flow and state-transition views
// without a behaviour layout an invalid-input error.
[[nodiscard]] common::Result<DrawInput, DrawError> decode_draw_input(const common::JsonValue& value);
// The same, a general view's graph taken from the value itself.
[[nodiscard]] common::Result<DrawInput, DrawError> decode_draw_input(common::JsonValue&& value);
// The JSON form, which `decode_draw_input` reads back as the same input.
[[nodiscard]] common::JsonValue draw_input_json(const DrawInput& input);
// An interconnection view's: its graph with "view" "interconnection-view"
// and, when given, the layout's diagnostics beside the graph's
// "interconnectionLayout" (when it has one).
[[nodiscard]] common::JsonValue interconnection_draw_input_json(const InterconnectionViewGraph& graph,
                                                                const std::vector<std::string>* diagnostics = nullptr);

}  // namespace velmar::diagram
