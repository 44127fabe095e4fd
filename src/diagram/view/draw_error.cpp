/*
 * Decodes JSON into the draw input that fits its view kind, and writes such inputs back to JSON.
 * decode_draw_input picks the reader from the members and view name of the value, and decoded
 * turns a reader's failure into a DrawError that carries a label. The result is a variant, which
 * draw_input_json visits to write the matching form. Parsing, decoding and layout failures share
 * the one DrawError type, whose text method words them.
 */
#include "velmar/diagram/view/draw_error.hpp"

#include <utility>

#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

std::string DrawInputError::text() const {
  if (kind == Kind::UnsupportedView) return "diagram_draw has no native renderer for view `" + detail + "`";
  return "invalid native draw input: " + detail;
}

std::string DrawError::text() const {
  switch (kind) {
    case Kind::Input: return input.text();
    case Kind::Layout: return "Native diagram layout failed: " + detail;
    // Breaks out to the return below the switch, so the function also returns a text if kind holds
    // none of the listed values.
    case Kind::InvalidPayload: break;
  }
  return "invalid visualization payload: " + detail;
}

common::Result<common::JsonValue, DrawError> parse_view_payload(std::string_view bytes) {
  auto value = common::parse_json_value(bytes);
  if (!value) return DrawError::invalid_payload(value.error().to_string());
  return std::move(*value);
}

namespace {

// Takes the result by value so that the record can be moved out. On failure the label is put
// before the reader's message, which tells the user which input was being decoded.
template <typename T>
common::Result<T, DrawError> decoded(DrawInputResult<T> read, std::string_view label) {
  if (!read) {
    return DrawError::from_input(
        DrawInputError::invalid_input("failed to decode " + std::string(label) + ": " + read.error().message));
  }
  return std::move(*read);
}

}  // namespace

// The label comes from the caller because several view kinds share the prepared view's form.
common::Result<PreparedView, DrawError> decode_prepared_view(const common::JsonValue& value, std::string_view label) {
  return decoded(read_prepared_view(value), label);
}

common::Result<GeneralViewGraph, DrawError> decode_general_view_graph(const common::JsonValue& value) {
  return decoded(read_general_view_graph(value), kGeneralViewDrawInput);
}

// Moves the value into the reader's by-value parameter, where the const overload has to copy it.
common::Result<GeneralViewGraph, DrawError> decode_general_view_graph(common::JsonValue&& value) {
  return decoded(read_general_view_graph(std::move(value)), kGeneralViewDrawInput);
}

common::Result<InterconnectionViewGraph, DrawError> decode_interconnection_view_graph(const common::JsonValue& value) {
  return decoded(read_interconnection_view_graph(value), kInterconnectionViewDrawInput);
}

common::Result<BehaviorDrawInput, DrawError> decode_behavior_draw_input(const common::JsonValue& value) {
  return decoded(read_behavior_draw_input(value), kBehaviorDrawInputLabel);
}

namespace {

using common::JsonValue;

const JsonValue* string_member(const JsonValue& value, std::string_view key) {
  // The kind is tested before the lookup, so callers may pass a value of whatever kind, as
  // draw_input_view_text does with "prepared".
  if (value.kind() != JsonValue::Kind::Object) return nullptr;
  const JsonValue* member = value.find(key);
  return member != nullptr && member->kind() == JsonValue::Kind::String ? member : nullptr;
}

// The view kind's text of a draw input's JSON form.
std::string_view draw_input_view_text(const JsonValue& value) {
  // The value's own "view" wins over the one inside "prepared", and a view that is not a string
  // counts as missing. With neither present the input is taken as a general view. A text found in
  // the value is returned as a view into it, so the value must stay unchanged while it is used.
  if (const JsonValue* view = string_member(value, "view")) return view->as_string();
  const JsonValue* prepared = value.kind() == JsonValue::Kind::Object ? value.find("prepared") : nullptr;
  if (prepared != nullptr) {
    if (const JsonValue* view = string_member(*prepared, "view")) return view->as_string();
  }
  return diagram_view_kind_text(DiagramViewKind::GeneralView);
}

// The decode label of a view kind drawn from its prepared view, none for
// the other kinds.
std::optional<std::string_view> prepared_view_label(std::optional<DiagramViewKind> kind) {
  // A view name that maps to no kind gets no label, which makes decode_draw_input_of report it as
  // unsupported.
  if (!kind) return std::nullopt;
  switch (*kind) {
    case DiagramViewKind::SequenceView: return kSequenceViewDrawInput;
    case DiagramViewKind::GridView: return kGridViewDrawInput;
    case DiagramViewKind::BrowserView: return kBrowserViewDrawInput;
    case DiagramViewKind::GeometryView: return kGeometryViewDrawInput;
    default: return std::nullopt;
  }
}

template <typename T>
common::Result<DrawInput, DrawError> as_draw_input(common::Result<T, DrawError> decoded) {
  // An error passes through unchanged; only a decoded record is wrapped in the variant.
  if (!decoded) return std::move(decoded).error();
  return DrawInput(std::move(decoded).value());
}

// `owned`, when given, is the value itself, which a general view's graph
// is taken from.
common::Result<DrawInput, DrawError> decode_draw_input_of(const JsonValue& value, JsonValue* owned) {
  // Tested before the view name, so a value with "behaviorLayout" is read as a behavior input
  // whatever its view says.
  if (value.kind() == JsonValue::Kind::Object && value.find("behaviorLayout") != nullptr) {
    return as_draw_input(decode_behavior_draw_input(value));
  }
  const std::string_view text = draw_input_view_text(value);
  // The kind must be settled before the general view branch, which may move the value away and
  // leave text pointing at moved storage. The later branches that use text run only when nothing
  // was moved.
  const std::optional<DiagramViewKind> kind = diagram_view_kind_of(text);
  if (kind == DiagramViewKind::GeneralView) {
    return as_draw_input(owned != nullptr ? decode_general_view_graph(std::move(*owned))
                                          : decode_general_view_graph(value));
  }
  if (kind == DiagramViewKind::InterconnectionView) {
    // This decodes from a const value, which is copied for the reader, so the value is still whole
    // when the layout id table is built from it below.
    auto graph = decode_interconnection_view_graph(value);
    if (!graph) return std::move(graph).error();
    // The ports' layout ids, built from the nodes as the layout built them.
    return DrawInput(InterconnectionDrawInput{std::move(graph).value(), build_layout_id_table(value)});
  }
  // Reached only without "behaviorLayout", since the first branch has returned otherwise. A
  // prepared view alone is not enough for these two kinds.
  if (kind == DiagramViewKind::ActionFlowView || kind == DiagramViewKind::StateTransitionView) {
    return DrawError::from_input(DrawInputError::invalid_input(
        "action-flow-view and state-transition-view require `{ prepared, behaviorLayout }`"));
  }
  if (const auto label = prepared_view_label(kind)) return as_draw_input(decode_prepared_view(value, *label));
  return DrawError::from_input(DrawInputError::unsupported_view(std::string(text)));
}

}  // namespace

common::Result<DrawInput, DrawError> decode_draw_input(const JsonValue& value) {
  return decode_draw_input_of(value, nullptr);
}

common::Result<DrawInput, DrawError> decode_draw_input(JsonValue&& value) {
  // The same object is passed as the value to read and as the one to take from. Only the general
  // view branch moves from it.
  return decode_draw_input_of(value, &value);
}

JsonValue draw_input_json(const DrawInput& input) {
  struct Writer {
    JsonValue operator()(const GeneralViewGraph& graph) const { return general_view_graph_to_json(graph); }
    JsonValue operator()(const BehaviorDrawInput& behavior) const { return behavior_draw_input_to_json(behavior); }
    // Only the graph is written. The layout id table is left out, as decode_draw_input builds it
    // again from the JSON.
    JsonValue operator()(const InterconnectionDrawInput& interconnection) const {
      return interconnection_draw_input_json(interconnection.graph);
    }
    JsonValue operator()(const PreparedView& prepared) const { return prepared_view_to_json(prepared); }
  };
  return std::visit(Writer{}, input);
}

JsonValue interconnection_draw_input_json(const InterconnectionViewGraph& graph,
                                          const std::vector<std::string>* diagnostics) {
  JsonValue written = interconnection_view_graph_to_json(graph);
  // Without a "view" text, draw_input_view_text would take the written JSON for a general view.
  written.set("view", JsonValue::string(std::string(diagram_view_kind_text(DiagramViewKind::InterconnectionView))));
  JsonValue* laid_out = diagnostics != nullptr ? written.find("interconnectionLayout") : nullptr;
  // The diagnostics are dropped when there is no layout object to hold them. An empty list still
  // sets an empty array, while a null pointer leaves the layout as written.
  if (laid_out != nullptr && laid_out->kind() == JsonValue::Kind::Object) {
    JsonValue listed = JsonValue::array();
    for (const std::string& text : *diagnostics) listed.push_back(JsonValue::string(text));
    laid_out->set("diagnostics", std::move(listed));
  }
  return written;
}

}  // namespace velmar::diagram
