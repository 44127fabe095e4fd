/*
 * Turns a view into an SVG document or an error. A payload is prepared from its product, narrowed
 * by a disclosure state or a nesting depth, laid out into a DrawInput and handed to the renderer
 * that fits its type and view kind. Payloads and inputs that are laid out already meet in
 * draw_input_drawn, which scans the finished text for numbers that are not finite and swaps in the
 * empty-state document for a view without nodes. No state is kept between calls: a stage passes
 * its result or its error to the next.
 */
#include "velmar/diagram/draw/draw.hpp"

#include <algorithm>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "velmar/diagram/draw/behavior_views.hpp"
#include "velmar/diagram/draw/catalog_views.hpp"
#include "velmar/diagram/draw/document.hpp"
#include "velmar/diagram/draw/general_view.hpp"
#include "velmar/diagram/draw/interconnection_view.hpp"
#include "velmar/diagram/layout/layout_prepared_view.hpp"
#include "velmar/diagram/prepare/product_preparation.hpp"
#include "velmar/diagram/product/view_data.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

namespace {


// The empty-state document when the view has no nodes.
std::optional<std::string> empty_state(const DrawInput& input, const Theme& theme) {
  struct Subject {
    bool empty;
    // Refers to the title inside the input, so a Subject must not outlive the input it was made
    // from.
    std::string_view title;
  };
  // std::visit needs a visitor that accepts whatever the variant can hold, so a type added to
  // DrawInput needs an overload here as well as a branch in dispatch.
  struct Of {
    Subject operator()(const GeneralViewGraph& graph) const { return {graph.nodes.empty(), graph.title}; }
    Subject operator()(const BehaviorDrawInput& behavior) const {
      return {behavior.view.nodes.empty(), behavior.view.title};
    }
    Subject operator()(const InterconnectionDrawInput& interconnection) const {
      return {interconnection.graph.nodes.empty(), interconnection.graph.title};
    }
    Subject operator()(const PreparedView& prepared) const { return {prepared.nodes.empty(), prepared.title}; }
  };
  const Subject subject = std::visit(Of{}, input);
  if (!subject.empty) return std::nullopt;
  return write_empty_state_document(theme, subject.title);
}

// Sequence, grid, browser and geometry views: the prepared view itself,
// laid out by its renderer.
common::Result<std::string, DrawInputError> draw_catalog_view(const PreparedView& prepared, const Theme& theme,
                                                              double width, double height) {
  // An empty optional equals none of the kinds below, so a view without a known kind ends as
  // unsupported_view.
  const std::optional<DiagramViewKind> kind = diagram_view_kind_of(prepared.view);
  // Only the sequence renderer takes both width and height; the browser renderer takes the width
  // alone, the grid and geometry renderers neither.
  if (kind == DiagramViewKind::SequenceView) return draw_sequence_view(prepared, theme, width, height);
  if (kind == DiagramViewKind::GridView) return draw_grid_view(prepared, theme);
  if (kind == DiagramViewKind::BrowserView) return draw_browser_view(prepared, theme, width);
  if (kind == DiagramViewKind::GeometryView) return draw_geometry_view(prepared, theme);
  return DrawInputError::unsupported_view(prepared.view);
}

// Behavior input carries its layout beside the view, and both renderers need the pair. A view kind
// other than these two is refused here and does not fall through to draw_catalog_view.
common::Result<std::string, DrawInputError> draw_behavior_view(const BehaviorDrawInput& behavior, const Theme& theme) {
  const std::optional<DiagramViewKind> kind = diagram_view_kind_of(behavior.view.view);
  if (kind == DiagramViewKind::StateTransitionView) {
    return draw_state_transition_view(behavior.view, behavior.behavior_layout, theme);
  }
  if (kind == DiagramViewKind::ActionFlowView) {
    return draw_action_flow_view(behavior.view, behavior.behavior_layout, theme);
  }
  return DrawInputError::unsupported_view(behavior.view.view);
}

// Chooses by the type the variant holds; the view kind is consulted only in the two helpers that
// serve several kinds.
common::Result<std::string, DrawInputError> dispatch(const DrawInput& input, const Theme& theme, double width,
                                                     double height) {
  if (const auto* general = std::get_if<GeneralViewGraph>(&input)) return draw_general_view(*general, theme);
  if (const auto* behavior = std::get_if<BehaviorDrawInput>(&input)) return draw_behavior_view(*behavior, theme);
  if (const auto* interconnection = std::get_if<InterconnectionDrawInput>(&input)) {
    // The layout ids are lent by pointer into the input, which stays alive for the whole call.
    return draw_interconnection_diagram(interconnection->graph, theme, &interconnection->layout_ids);
  }
  // The three branches above have returned for the other types, so std::get finds its type. A
  // further type without a branch would compile here and throw std::bad_variant_access at run
  // time.
  return draw_catalog_view(std::get<PreparedView>(input), theme, width, height);
}

// Digits are left out on purpose of the boundary test: "0,nan" and "-inf" count as numbers, while
// the letters around "nan" in "banana" rule it out.
bool is_word_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// Whether a value holds "NaN" or "inf"/"infinity" (any case, optionally
// signed, perhaps with the unit "px" or "em") with no letter or "_" on
// either side.
bool holds_non_finite(std::string_view value) {
  // Each of the words holds an "n": a value without one holds none.
  if (std::none_of(value.begin(), value.end(), [](char c) { return (c | 0x20) == 'n'; })) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  const auto word_at = [&](std::size_t at, std::string_view word) {
    // Lets callers ask at any position, even at the very end of the value, without reading past
    // it.
    if (at + word.size() > value.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      if (lower(value[at + i]) != word[i]) return false;
    }
    return true;
  };
  for (std::size_t at = 0; at < value.size(); ++at) {
    // A word can start only at the beginning or after something that is no letter or "_".
    if (at > 0 && is_word_char(value[at - 1])) continue;
    std::size_t length = 0;
    // "infinity" has to be tried before "inf": matched as "inf", it would leave an "i" behind the
    // word, fail the boundary test below and go unnoticed.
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
    // For "infpx", after moves from 3 to 5, the end of the value, and the value is reported. For
    // "information" it stays at 3, where the "o" rejects the match and the scan goes on.
    if (after == value.size() || !is_word_char(value[after])) return true;
  }
  return false;
}

}  // namespace

// Walks the tags once and describes the first element with a bad value, or returns nothing. Text
// between tags is skipped, so a label that reads "NaN" is no fault.
std::optional<std::string> non_finite_value_fault(std::string_view svg) {
  // The open elements, each with the name it is known by (a view of the
  // document); the writer never closes a tag by itself and escapes "<"
  // and the quote in values.
  std::vector<std::string_view> names;
  std::size_t at = 0;
  while ((at = svg.find('<', at)) != std::string_view::npos) {
    if (at + 1 < svg.size() && svg[at + 1] == '/') {
      // Dropping the closed element's name makes the next sibling inherit from their common parent
      // again.
      if (!names.empty()) names.pop_back();
      at += 2;
      continue;
    }
    const std::size_t end = svg.find('>', at);
    if (end == std::string_view::npos) break;
    const std::string_view tag = svg.substr(at + 1, end - at - 1);
    const std::string_view tag_name = tag.substr(0, tag.find(' '));
    // An element without a name of its own takes its parent's, so a bad path inside a node's group
    // is reported under the node; an outermost element starts with its tag name.
    std::string_view name = names.empty() ? tag_name : names.back();
    std::optional<std::string> fault;
    bool named = false;
    for (std::size_t quote = tag.find("=\""); quote != std::string_view::npos; quote = tag.find("=\"", quote + 2)) {
      // With no space before the key, rfind gives npos, and adding 1 wraps it to 0, the start of
      // the tag.
      const std::size_t key_start = tag.rfind(' ', quote) + 1;
      const std::string_view key = tag.substr(key_start, quote - key_start);
      const std::size_t close = tag.find('"', quote + 2);
      if (close == std::string_view::npos) break;
      const std::string_view value = tag.substr(quote + 2, close - quote - 2);
      // The element name wins over the node id in whichever order they stand: it overwrites an id
      // seen earlier, and named blocks an id that comes later.
      if (key == "data-element-name" || (key == "data-node-id" && !named)) {
        name = value;
        named = named || key == "data-element-name";
      }
      // Names and labels may read "inf"; numbers stand in geometry and style.
      const bool textual = key.starts_with("data-") || key == "class" || key == "id" || key.starts_with("aria-") ||
                           key == "role";
      // Only the first fault is kept, and it is returned after the loop, because the attribute
      // that names the element may follow the bad one.
      if (!fault && !textual && holds_non_finite(value)) fault = std::string(key) + "=\"" + std::string(value) + "\"";
      // The loop step adds 2, so the search resumes just past the closing quote. In x="7" the
      // quote mark "=" is at 1 and close at 4; quote becomes 3 and the next search starts at 5.
      quote = close - 1;
    }
    if (fault) return "the drawing of `" + std::string(name) + "` holds a number that is not finite (" + *fault + ")";
    names.push_back(name);
    at = end + 1;
  }
  return std::nullopt;
}

namespace {

// A renderer's document, refused when it holds a number that is not
// finite; the empty-state document instead when the view has no nodes.
common::Result<std::string, DrawInputError> draw_input_drawn(const DrawInput& input, const Theme& theme, double width,
                                                             double height) {
  // The renderer runs even when there are no nodes, so an unsupported view is reported as an error
  // before the empty state could hide it.
  auto drawn = dispatch(input, theme, width, height);
  if (!drawn) return std::move(drawn).error();
  if (auto fault = non_finite_value_fault(*drawn)) return DrawInputError::invalid_input(std::move(*fault));
  if (auto empty = empty_state(input, theme)) return std::move(*empty);
  return drawn;
}

}  // namespace

common::Result<std::string, DrawInputError> draw_prepared_view(const DrawInput& input, const Theme& theme, double width,
                                                               double height) {
  return draw_input_drawn(input, theme, width, height);
}

namespace {

// Disclosure of a prepared view (the state when given, else the depth):
// the view as the layout takes it. View data stands in for a payload that
// is no product.
common::Result<PreparedViewRecord, DrawError> disclosed(PreparationOutcome outcome, PreparedViewRecord&& view_data,
                                                        const DisclosureState* disclosure, DrawLevelLimit limit) {
  PreparedViewRecord prepared;
  switch (outcome.status) {
    // Only a failed preparation is an error; a payload that is not applicable goes on with its
    // view data.
    case PreparationStatus::Failed: return DrawError::invalid_payload(std::move(outcome.error));
    case PreparationStatus::Prepared: prepared = std::move(outcome.view); break;
    case PreparationStatus::NotApplicable: prepared = std::move(view_data); break;
  }
  // A given state wins and the depth is then ignored. A depth of zero still applies, since the
  // test asks only whether levels is set.
  if (disclosure != nullptr) {
    apply_disclosure(prepared, *disclosure);
  } else if (limit.levels) {
    apply_nesting_levels(prepared, true, *limit.levels);
  }
  return prepared;
}

// The drawing of a laid-out view.
common::Result<std::string, DrawError> drawn(common::Result<DrawInput, DrawError> input, const Theme& theme,
                                             double width, double height) {
  if (!input) return std::move(input).error();
  auto document = draw_input_drawn(*input, theme, width, height);
  // Callers that start from a payload see one error type, so a renderer's error is converted here.
  if (!document) return DrawError::from_input(std::move(document).error());
  return std::move(document).value();
}

}  // namespace

common::Result<DrawInput, DrawError> build_draw_input(ViewPayload payload, const DisclosureState* disclosure,
                                                      DrawLevelLimit limit, DrawInputUse use) {
  // The outcome must not refer back into the product, because the product is replaced by an empty
  // one before disclosure and layout run.
  PreparationOutcome outcome = prepare_view_from_product(payload.product);
  // The prepared view holds what the layout and the drawing read of the
  // product.
  payload.product = ProductPayload();
  auto prepared = disclosed(std::move(outcome), std::move(payload.view_data), disclosure, limit);
  if (!prepared) return std::move(prepared).error();
  return layout_prepared_view(std::move(prepared).value(), use);
}

common::Result<std::string, DrawError> draw_svg_from_payload(ViewPayload payload, const Theme& theme, double width,
                                                             double height, const DisclosureState* disclosure,
                                                             DrawLevelLimit limit) {
  return drawn(build_draw_input(std::move(payload), disclosure, limit, DrawInputUse::Drawing), theme, width, height);
}

// Wraps bare records in a payload and marks it as holding a product, the status the preparation
// goes by. With no disclosure state, only the limit can narrow the view; width and height are
// passed as 0.
common::Result<std::string, DrawError> draw_svg_from_records(DiagramProduct product, DrawLevelLimit limit) {
  ViewPayload payload;
  payload.product.status = ProductPayload::Status::Product;
  payload.product.product = std::move(product);
  return draw_svg_from_payload(std::move(payload), LIGHT_THEME, 0.0, 0.0, nullptr, limit);
}

}  // namespace velmar::diagram
