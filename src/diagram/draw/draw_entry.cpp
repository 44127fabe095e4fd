#include "velmar/diagram/draw/draw.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "layout_step.hpp"
#include "velmar/diagram/draw/behavior_views.hpp"
#include "velmar/diagram/draw/catalog_views.hpp"
#include "velmar/diagram/draw/document.hpp"
#include "velmar/diagram/draw/general_view.hpp"
#include "velmar/diagram/draw/interconnection_view.hpp"
#include "velmar/diagram/prepare/product_preparation.hpp"
#include "velmar/diagram/product/view_data.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

namespace {

using common::JsonValue;

std::string_view string_member(const JsonValue& value, std::string_view key) {
  if (value.kind() != JsonValue::Kind::Object) return {};
  const JsonValue* member = value.find(key);
  return member != nullptr && member->kind() == JsonValue::Kind::String ? std::string_view(member->as_string())
                                                                        : std::string_view();
}

bool has_string_member(const JsonValue& value, std::string_view key) {
  if (value.kind() != JsonValue::Kind::Object) return false;
  const JsonValue* member = value.find(key);
  return member != nullptr && member->kind() == JsonValue::Kind::String;
}

DrawInputError decode_failure(const DrawError& error) { return error.input; }

// The empty-state document when the view's "nodes" is an empty array.
std::optional<std::string> empty_state(const JsonValue& input, const Theme& theme) {
  const JsonValue* prepared = input.kind() == JsonValue::Kind::Object ? input.find("prepared") : nullptr;
  const JsonValue& subject = prepared != nullptr ? *prepared : input;
  if (subject.kind() != JsonValue::Kind::Object) return std::nullopt;
  const JsonValue* nodes = subject.find("nodes");
  if (nodes == nullptr || nodes->kind() != JsonValue::Kind::Array || nodes->size() != 0) return std::nullopt;
  return write_empty_state_document(theme, string_member(subject, "title"));
}

// Sequence, grid, browser and geometry views: the prepared view itself,
// laid out by its renderer.
std::optional<common::Result<std::string, DrawInputError>> dispatch_catalog_view(std::optional<DiagramViewKind> kind,
                                                                                 const JsonValue& input,
                                                                                 const Theme& theme, double width,
                                                                                 double height) {
  std::string_view label;
  if (kind == DiagramViewKind::SequenceView) {
    label = kSequenceViewDrawInput;
  } else if (kind == DiagramViewKind::GridView) {
    label = kGridViewDrawInput;
  } else if (kind == DiagramViewKind::BrowserView) {
    label = kBrowserViewDrawInput;
  } else if (kind == DiagramViewKind::GeometryView) {
    label = kGeometryViewDrawInput;
  } else {
    return std::nullopt;
  }
  auto prepared = decode_prepared_view(input, label);
  if (!prepared) return decode_failure(prepared.error());
  if (kind == DiagramViewKind::SequenceView) return draw_sequence_view(*prepared, theme, width, height);
  if (kind == DiagramViewKind::GridView) return draw_grid_view(*prepared, theme);
  if (kind == DiagramViewKind::BrowserView) return draw_browser_view(*prepared, theme, width);
  return draw_geometry_view(*prepared, theme);
}

// `owned`, when given, is the input itself, which the renderer's records
// are taken from (a general view's graph) and let go then.
common::Result<std::string, DrawInputError> dispatch(const JsonValue& input, const Theme& theme, double width,
                                                     double height, JsonValue* owned) {
  if (input.kind() == JsonValue::Kind::Object && input.find("behaviorLayout") != nullptr) {
    auto decoded = decode_behavior_draw_input(input);
    if (!decoded) return decode_failure(decoded.error());
    const BehaviorDrawInput& behavior = *decoded;
    const std::optional<DiagramViewKind> behavior_kind = diagram_view_kind_of(behavior.prepared.view);
    if (behavior_kind == DiagramViewKind::StateTransitionView) {
      return draw_state_transition_view(behavior.prepared, behavior.behavior_layout, theme);
    }
    if (behavior_kind == DiagramViewKind::ActionFlowView) {
      return draw_action_flow_view(behavior.prepared, behavior.behavior_layout, theme);
    }
    return DrawInputError::unsupported_view(behavior.prepared.view);
  }
  std::string_view text = diagram_view_kind_text(DiagramViewKind::GeneralView);
  if (has_string_member(input, "view")) {
    text = string_member(input, "view");
  } else if (const JsonValue* prepared = input.kind() == JsonValue::Kind::Object ? input.find("prepared") : nullptr;
             prepared != nullptr && has_string_member(*prepared, "view")) {
    text = string_member(*prepared, "view");
  }
  const std::optional<DiagramViewKind> kind = diagram_view_kind_of(text);
  if (kind == DiagramViewKind::GeneralView) {
    auto graph = owned != nullptr ? decode_general_view_graph(std::move(*owned)) : decode_general_view_graph(input);
    if (!graph) return decode_failure(graph.error());
    if (owned != nullptr) *owned = JsonValue();
    return draw_general_view(*graph, theme);
  }
  if (kind == DiagramViewKind::InterconnectionView) {
    auto graph = decode_interconnection_view_graph(input);
    if (!graph) return decode_failure(graph.error());
    // The ports' layout ids, built from the nodes as the layout built them.
    const LayoutIdTable layout_ids = build_layout_id_table(input);
    return draw_interconnection_diagram(*graph, theme, &layout_ids);
  }
  if (kind == DiagramViewKind::ActionFlowView || kind == DiagramViewKind::StateTransitionView) {
    return DrawInputError::invalid_input("action-flow-view and state-transition-view require `{ prepared, behaviorLayout }`");
  }
  if (auto drawn = dispatch_catalog_view(kind, input, theme, width, height)) return std::move(*drawn);
  return DrawInputError::unsupported_view(std::string(text));
}

bool is_word_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Whether a value holds "NaN" or "inf"/"infinity" (any case, optionally
// signed, perhaps with the unit "px" or "em") with no letter or "_" on
// either side.
bool holds_non_finite(std::string_view value) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const auto word_at = [&](std::size_t at, std::string_view word) {
    if (at + word.size() > value.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (lower(value[at + i]) != word[i]) return false;
    }
    return true;
  };
  for (std::size_t at = 0; at < value.size(); ++at) {
    if (at > 0 && is_word_char(value[at - 1])) continue;
    std::size_t length = 0;
    if (word_at(at, "nan")) {
      length = 3;
    } else if (word_at(at, "infinity")) {
      length = 8;
    } else if (word_at(at, "inf")) {
      length = 3;
    }
    if (length == 0) continue;
    // A unit may follow the number ("infpx").
    std::size_t after = at + length;
    if (word_at(after, "px") || word_at(after, "em")) after += 2;
    if (after == value.size() || !is_word_char(value[after])) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> non_finite_value_fault(std::string_view svg) {
  // The open elements, each with the name it is known by; the writer
  // never closes a tag by itself and escapes "<" and the quote in values.
  std::vector<std::string> names;
  std::size_t at = 0;
  while ((at = svg.find('<', at)) != std::string_view::npos) {
    if (at + 1 < svg.size() && svg[at + 1] == '/') {
      if (!names.empty()) names.pop_back();
      at += 2;
      continue;
    }
    const std::size_t end = svg.find('>', at);
    if (end == std::string_view::npos) break;
    const std::string_view tag = svg.substr(at + 1, end - at - 1);
    const std::string_view tag_name = tag.substr(0, tag.find(' '));
    std::string name = names.empty() ? std::string(tag_name) : names.back();
    std::optional<std::string> fault;
    bool named = false;
    for (std::size_t quote = tag.find("=\""); quote != std::string_view::npos; quote = tag.find("=\"", quote + 2)) {
      const std::size_t key_start = tag.rfind(' ', quote) + 1;
      const std::string_view key = tag.substr(key_start, quote - key_start);
      const std::size_t close = tag.find('"', quote + 2);
      if (close == std::string_view::npos) break;
      const std::string_view value = tag.substr(quote + 2, close - quote - 2);
      if (key == "data-element-name" || (key == "data-node-id" && !named)) {
        name = std::string(value);
        named = named || key == "data-element-name";
      }
      // Names and labels may read "inf"; numbers stand in geometry and style.
      const bool textual = key.starts_with("data-") || key == "class" || key == "id" || key.starts_with("aria-") ||
                           key == "role";
      if (!fault && !textual && holds_non_finite(value)) fault = std::string(key) + "=\"" + std::string(value) + "\"";
      quote = close - 1;
    }
    if (fault) return "the drawing of `" + name + "` holds a number that is not finite (" + *fault + ")";
    names.push_back(std::move(name));
    at = end + 1;
  }
  return std::nullopt;
}

namespace {

// A renderer's document, refused when it holds a number that is not
// finite; the empty-state document instead when the view has no nodes.
common::Result<std::string, DrawInputError> checked_drawing(common::Result<std::string, DrawInputError> drawn,
                                                            std::optional<std::string> empty) {
  if (!drawn) return std::move(drawn).error();
  if (auto fault = non_finite_value_fault(*drawn)) return DrawInputError::invalid_input(std::move(*fault));
  if (empty) return std::move(*empty);
  return drawn;
}

// The same as `draw_prepared_view`, the input let go as soon as the
// renderer no longer reads it.
common::Result<std::string, DrawInputError> draw_owned_input(JsonValue input, const Theme& theme, double width,
                                                             double height) {
  std::optional<std::string> empty = empty_state(input, theme);
  return checked_drawing(dispatch(input, theme, width, height, &input), std::move(empty));
}

}  // namespace

common::Result<std::string, DrawInputError> draw_prepared_view(const JsonValue& input, const Theme& theme, double width,
                                                               double height) {
  std::optional<std::string> empty = empty_state(input, theme);
  return checked_drawing(dispatch(input, theme, width, height, nullptr), std::move(empty));
}

namespace {

// Disclosure of a prepared view (the state when given, else the depth):
// the view as the layout takes it.
common::Result<JsonValue, DrawError> disclosed(PreparationOutcome outcome, const JsonValue* view_data,
                                               const DisclosureState* disclosure, DrawLevelLimit limit) {
  PreparedViewRecord prepared;
  switch (outcome.status) {
    case PreparationStatus::Failed: return DrawError::invalid_payload(std::move(outcome.error));
    case PreparationStatus::Prepared: prepared = std::move(outcome.view); break;
    case PreparationStatus::NotApplicable:
      prepared = view_data != nullptr ? prepare_view_data(*view_data) : read_view_data(JsonValue());
      break;
  }
  if (disclosure != nullptr) {
    apply_disclosure(prepared, *disclosure);
  } else if (limit.levels) {
    apply_nesting_levels(prepared, true, *limit.levels);
  }
  return interim_layout_json(std::move(prepared));
}

// Preparation of a product, or else of view data, and disclosure.
common::Result<JsonValue, DrawError> prepared_for_layout(const JsonValue& product, const DisclosureState* disclosure,
                                                         DrawLevelLimit limit) {
  return disclosed(prepare_view_from_product(product), &product, disclosure, limit);
}

}  // namespace

common::Result<JsonValue, DrawError> build_draw_input(const JsonValue& product, const DisclosureState* disclosure,
                                                      DrawLevelLimit limit) {
  auto prepared = prepared_for_layout(product, disclosure, limit);
  if (!prepared) return std::move(prepared).error();
  return lay_out_for_drawing(std::move(prepared).value());
}

namespace {

// The drawing of a view prepared for layout, in the light theme with width
// and height 0.
common::Result<std::string, DrawError> draw_prepared_for_command(common::Result<JsonValue, DrawError> prepared) {
  if (!prepared) return std::move(prepared).error();
  auto input = lay_out_for_drawing(std::move(prepared).value());
  if (!input) return std::move(input).error();
  auto drawn = draw_owned_input(std::move(input).value(), LIGHT_THEME, 0.0, 0.0);
  if (!drawn) return DrawError::from_input(std::move(drawn).error());
  return std::move(drawn).value();
}

}  // namespace

common::Result<std::string, DrawError> draw_svg_from_json(std::string_view product_json, DrawLevelLimit limit) {
  auto payload = parse_view_payload(product_json);
  if (!payload) return std::move(payload).error();
  JsonValue product = std::move(payload).value();
  auto prepared = prepared_for_layout(product, nullptr, limit);
  // The prepared view holds what the layout and the drawing read of the
  // product.
  product = JsonValue();
  return draw_prepared_for_command(std::move(prepared));
}

common::Result<std::string, DrawError> draw_svg_from_records(DiagramProduct product, DrawLevelLimit limit) {
  PreparationOutcome outcome = prepare_product_view(product);
  // The prepared view holds what the layout and the drawing read of the
  // product.
  product = DiagramProduct();
  return draw_prepared_for_command(disclosed(std::move(outcome), nullptr, nullptr, limit));
}

common::Result<std::string, DrawError> draw_svg_from_value(const JsonValue& product, const Theme& theme, double width,
                                                           double height, const DisclosureState& disclosure) {
  auto input = build_draw_input(product, &disclosure, DrawLevelLimit{});
  if (!input) return std::move(input).error();
  auto drawn = draw_owned_input(std::move(input).value(), theme, width, height);
  if (!drawn) return DrawError::from_input(std::move(drawn).error());
  return std::move(drawn).value();
}

}  // namespace velmar::diagram
