/*
 * Draws a sequence diagram as SVG: lifeline columns from left to right, messages as rows going
 * down, then fragments and activations fitted to those rows. render_sequence_view sorts the
 * messages, derives the column pitch from their labels and draws the lifelines. It then fills one
 * PlacedMessages table, which the message, fragment and activation steps read, so the table has to
 * be complete before they run. Messages with an end that has no column are left out of the table
 * and so out of the drawing. draw_sequence_view wraps the result in a document and adds the arrow
 * marker that the message lines refer to by id.
 */
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "velmar/common/unicode_case.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/diagram/draw/catalog_views.hpp"
#include "velmar/diagram/draw/document.hpp"
#include "velmar/diagram/draw/edge_drawing.hpp"
#include "velmar/diagram/node/keywords.hpp"
#include "velmar/diagram/svg/svg_writer.hpp"
#include "velmar/diagram/view/read_back.hpp"

namespace velmar::diagram {

namespace {
namespace sequence_parts {

// The row for order 1. Lifelines begin at y 54, and a fragment box starts 34 above its first row,
// so even that box, at 78, stays below the lifeline start.
constexpr double FIRST_ROW_Y = 112.0;
constexpr double ROW_PITCH = 44.0;

// Order 1 lies at 112 and order 3 at (3 - 1) * 44 + 112 = 200. The order itself sets the row, not
// the position in the list, so gaps in the numbering stay visible and equal orders share a row. A
// missing order, or one below 1, lands on the first row.
double row_y_of(const SequenceMessageRow& message) {
  const double order = message.order.value_or(1.0);
  return (std::max(order, 1.0) - 1.0) * ROW_PITCH + FIRST_ROW_Y;
}

// A message whose two ends both have a column. The x values are the centres of the source and
// target lifelines, and row_y comes from row_y_of.
struct PlacedMessage {
  std::string id;
  double source_x = 0.0;
  double target_x = 0.0;
  double row_y = 0.0;
};

// The placed message table with its lookup by id (the last record wins).
struct PlacedMessages {
  std::vector<PlacedMessage> records;
  // Holds indexes and not pointers, because push_back may move the records to new storage.
  std::unordered_map<std::string, std::size_t> last_by_id;
  void add(PlacedMessage message) {
    // Has to run before push_back: records.size() is still the index the new record will get, and
    // message.id has not been moved from yet.
    last_by_id.insert_or_assign(message.id, records.size());
    records.push_back(std::move(message));
  }
  // Returns null for an unknown id. The pointer refers into records, so a later add may invalidate
  // it; render_sequence_view finishes its adds before the first lookup.
  [[nodiscard]] const PlacedMessage* last_with_id(const std::string& id) const {
    const auto found = last_by_id.find(id);
    return found == last_by_id.end() ? nullptr : &records[found->second];
  }
};

// An invisible companion to a drawn message line, 12px wide so that a thin 1.8px stroke is easy to
// hit. With pointer-events set to stroke, SVG takes the pointer on the stroke area even though its
// paint is transparent.
SvgElement draw_sequence_hit_line(double x1, double y1, double x2, double y2, std::string_view id) {
  return new_svg_element("line")
      .with_svg_attribute("class", "viz-edge-hit-target")
      .with_svg_attribute("data-tooltip-kind", "edge")
      .with_svg_attribute("data-tooltip-id", std::string(id))
      .with_svg_number_attribute("x1", x1)
      .with_svg_number_attribute("y1", y1)
      .with_svg_number_attribute("x2", x2)
      .with_svg_number_attribute("y2", y2)
      .with_svg_style("stroke", "transparent")
      .with_svg_style("stroke-width", "12px")
      .with_svg_style("pointer-events", "stroke");
}

// messages and placed_index run in parallel: entry i is the index of message i in placed.records,
// or empty when the message was not placed. Going by index and not by id matters when two messages
// share an id, since each then still gets its own ends and row.
SvgElement draw_sequence_messages(const std::vector<const SequenceMessageRow*>& messages,
                                  const std::vector<std::optional<std::size_t>>& placed_index,
                                  const PlacedMessages& placed, const Theme& theme) {
  SvgElement group = new_svg_element("g").with_svg_attribute("class", "sequence-messages");
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (!placed_index[i]) continue;
    const SequenceMessageRow& message = *messages[i];
    const PlacedMessage& record = placed.records[*placed_index[i]];
    const double xs = record.source_x;
    const double xt = record.target_x;
    const double y = record.row_y;
    const bool is_return = message.is_return;
    // A message to its own lifeline has xs equal to xt, so a straight line would have no length;
    // it gets a curve instead.
    const bool is_self = message.source == message.target;
    const std::string return_class = is_return ? " sequence-message-return" : "";
    const std::string dashes = is_return ? "6,4" : "none";
    // The message's stroke, then the element and the wider line that takes the pointer.
    const auto add_message = [&](SvgElement element, SvgElement hit) {
      element.with_svg_style("stroke", std::string(theme.edge_stroke))
          .with_svg_style("stroke-width", "1.8px")
          .with_svg_style("stroke-dasharray", dashes)
          .with_svg_style("marker-end", "url(#sequence-arrow-sync)");
      // The 1.8 repeats the stroke-width set above; change both together.
      tag_edge_element(element, record.id, "1.8");
      // The hit element goes in after the visible one, so it lies on top and receives the pointer.
      group.with_svg_child(std::move(element));
      group.with_svg_child(std::move(hit));
    };
    if (!is_self) {
      add_message(new_svg_element("line")
                      .with_svg_attribute("class", "sequence-message" + return_class)
                      .with_svg_number_attribute("x1", xs)
                      .with_svg_number_attribute("y1", y)
                      .with_svg_number_attribute("x2", xt)
                      .with_svg_number_attribute("y2", y),
                  draw_sequence_hit_line(xs, y, xt, y, record.id));
    } else {
      const double x = xs;
      // A cubic curve that leaves the lifeline at y, swings right and comes back 28 lower. With x
      // 200 and y 112 it reads M200,112 C284,94 284,146 200,140. The control points are 84 out,
      // but the curve itself reaches only three quarters of that, 63.
      const std::string d = "M" + format_svg_number(x) + "," + format_svg_number(y) + " C" +
                            format_svg_number(x + 84.0) + "," + format_svg_number(y - 18.0) + " " +
                            format_svg_number(x + 84.0) + "," + format_svg_number(y + 34.0) + " " +
                            format_svg_number(x) + "," + format_svg_number(y + 28.0);
      add_message(new_svg_element("path")
                      .with_svg_attribute("class", "sequence-message sequence-message-self" + return_class)
                      .with_svg_attribute("d", d)
                      .with_svg_style("fill", "none"),
                  draw_edge_hit_path(d, record.id, std::nullopt));
    }
    std::string label = truncate_text(message.label, 40);
    // By now the line and its hit area are in the group, so an empty label skips the text alone.
    if (label.empty()) continue;
    // Centred between the two ends, 8 above the line; for a self message both ends are equal and
    // the text sits over the lifeline. The outline in the background colour is painted before the
    // fill, which keeps the letters legible where they cross a lifeline.
    group.with_svg_child(new_svg_element("text")
                             .with_svg_point((xs + xt) / 2.0, y - 8.0)
                             .with_svg_attribute("text-anchor", "middle")
                             .with_svg_style("font-size", "10px")
                             .with_svg_style("fill", std::string(theme.muted_text))
                             .with_svg_attribute("paint-order", "stroke fill")
                             .with_svg_attribute("stroke", std::string(theme.background))
                             .with_svg_attribute("stroke-width", "4")
                             .with_svg_attribute("stroke-linejoin", "round")
                             .with_svg_text(std::move(label)));
  }
  return group;
}

// Draws a dashed box around the messages of each fragment, with a tab for the operator and a strip
// per operand. The box is sized from placed rows, so placed has to be filled first; with nothing
// placed there is no extent to frame and the group stays empty.
SvgElement draw_sequence_fragments(std::span<const SequenceFragment> fragments, const PlacedMessages& placed,
                                   const Theme& theme) {
  SvgElement group = new_svg_element("g").with_svg_attribute("class", "sequence-fragments");
  if (placed.records.empty()) return group;
  for (const SequenceFragment& fragment : fragments) {
    const std::string& op = fragment.op;
    const std::vector<SequenceOperand>& operands = fragment.operands;
    const std::size_t n = operands.size();
    // The covered records: per distinct message id of the operands, the
    // last placed message of that id; every placed message when none is.
    std::unordered_set<std::string> seen;
    std::vector<const PlacedMessage*> covered;
    for (const SequenceOperand& operand : operands) {
      for (const std::string& id : operand.message_ids) {
        // An id listed in two operands adds its record once, and an id that was not placed adds
        // nothing.
        if (!seen.insert(id).second) continue;
        if (const PlacedMessage* record = placed.last_with_id(id)) covered.push_back(record);
      }
    }
    if (covered.empty()) {
      for (const PlacedMessage& record : placed.records) covered.push_back(&record);
    }
    // NaN stands for no value yet, and the helpers are relied on to prefer the other operand, so
    // the first record sets all four edges. covered cannot be empty here, because placed.records
    // was checked above. The inner calls below are needed since a message may run from right to
    // left.
    double left = NAN, right = NAN, top = NAN, bottom = NAN;
    for (const PlacedMessage* record : covered) {
      left = min_ignoring_nan(left, min_ignoring_nan(record->source_x, record->target_x));
      right = max_ignoring_nan(right, max_ignoring_nan(record->source_x, record->target_x));
      top = min_ignoring_nan(top, record->row_y);
      bottom = max_ignoring_nan(bottom, record->row_y);
    }
    const double x = left - 58.0;
    const double y = top - 34.0;
    const double r = right + 58.0;
    // The distance between the first and last row plus 68, and 28 more for each operand after the
    // first. Rows at 112 and 200 with two operands give y = 78 and a height of 234 - 78 + 28 =
    // 184. The test on n keeps the unsigned subtraction from wrapping when there are no operands.
    const double height = (bottom + 34.0) - y + 28.0 * static_cast<double>(n > 0 ? n - 1 : 0);
    SvgElement box = new_svg_element("g").with_svg_attribute(
        "class", "sequence-fragment sequence-fragment-" + common::unicode_lower(op));
    box.with_svg_child(new_svg_element("rect")
                           .with_svg_box(x, y, r - x, height)
                           .with_svg_attribute("rx", "4")
                           .with_svg_style("fill", "none")
                           .with_svg_style("stroke", std::string(theme.stroke))
                           .with_svg_style("stroke-dasharray", "7,4"));
    // The operator's tab in the upper left corner: 24 high, 72 wide at the bottom and 90 at the
    // top. The path is left open, so its left side is filled but gets no stroke of its own.
    box.with_svg_child(new_svg_element("path")
                           .with_svg_attribute("d", "M" + format_svg_number(x) + "," + format_svg_number(y + 24.0) +
                                                        " L" + format_svg_number(x + 72.0) + "," +
                                                        format_svg_number(y + 24.0) + " L" +
                                                        format_svg_number(x + 90.0) + "," + format_svg_number(y) +
                                                        " L" + format_svg_number(x) + "," + format_svg_number(y))
                           .with_svg_style("fill", std::string(theme.background))
                           .with_svg_style("stroke", std::string(theme.stroke)));
    box.with_svg_child(new_svg_element("text")
                           .with_svg_point(x + 10.0, y + 16.0)
                           .with_svg_style("font-size", "10px")
                           .with_svg_style("font-weight", "700")
                           .with_svg_style("fill", std::string(theme.text))
                           .with_svg_text(op));
    for (std::size_t i = 0; i < n; ++i) {
      // Operand strips are a fixed 28 high and counted from the top of the box; they do not follow
      // the rows of the operand's messages. The operand at index 1 gets its divider at y + 56 and
      // its guard at y + 72.
      const double step = 28.0 * static_cast<double>(i);
      // The first operand begins at the top of the box, so it needs no divider.
      if (i >= 1) {
        box.with_svg_child(new_svg_element("line")
                               .with_svg_number_attribute("x1", x)
                               .with_svg_number_attribute("x2", r)
                               .with_svg_number_attribute("y1", y + 28.0 + step)
                               .with_svg_number_attribute("y2", y + 28.0 + step)
                               .with_svg_style("stroke", std::string(theme.stroke))
                               .with_svg_style("stroke-dasharray", "4,3"));
      }
      const std::string& guard = operands[i].guard;
      if (guard.empty()) continue;
      // The guard is cut before the brackets are added, so the closing bracket survives a long
      // text. The last guard lies at y + 44 + 28 * (n - 1), which is at least 24 above the lower
      // edge of the box.
      box.with_svg_child(new_svg_element("text")
                             .with_svg_attribute("class", "sequence-fragment-guard")
                             .with_svg_point(x + 12.0, y + 44.0 + step)
                             .with_svg_style("font-size", "9px")
                             .with_svg_style("fill", std::string(theme.muted_text))
                             .with_svg_text("[" + truncate_text(guard, 28) + "]"));
    }
    group.with_svg_child(std::move(box));
  }
  return group;
}

// Doubles in the IEEE total order; the keys here are finite, so only the
// two zeros need the sign.
bool order_before(double a, double b) {
  // -0.0 and 0.0 compare equal here and fall through to the sign, which puts -0.0 first. Two
  // identical values give false both ways, as stable_sort needs to keep their input order.
  if (a != b) return a < b;
  return std::signbit(a) && !std::signbit(b);
}

}  // namespace sequence_parts
}  // namespace

// Gives one width for all columns, at least 132, from estimated text widths: 7 per UTF-16 unit for
// the label, 6 for the type, plus 24 of padding. A label of 20 units asks for 20 * 7 + 24 = 164,
// while one of 15 asks for 129 and stays within 132.
double lifeline_column_width(std::span<const SequenceLifeline> lifelines) {
  double width = 132.0;
  for (const SequenceLifeline& lifeline : lifelines) {
    const std::string& label = lifeline.measured;
    const std::string& type = lifeline.type_name;
    const double a = label.empty() ? 24.0 : common::utf16_length(label) * 7.0 + 24.0;
    // The 2 counts the colon and space that render_sequence_view puts before the type name.
    const double b = (common::utf16_length(type) + 2.0) * 6.0 + 24.0;
    width = std::ceil(std::max({width, a, b}));
  }
  return width;
}

// The id has to match the marker-end reference in draw_sequence_messages, or the lines lose their
// arrowheads. Marker sizes are multiples of the stroke width by default, so 8 on a 1.8px line is
// 14.4px. With refX at 9, the tip at 10 passes the line's end slightly.
SvgElement build_sequence_arrow_marker(const Theme& theme) {
  return new_svg_element("marker")
      .with_svg_attribute("id", "sequence-arrow-sync")
      .with_svg_attribute("viewBox", "0 -5 10 10")
      .with_svg_attribute("refX", "9")
      .with_svg_attribute("refY", "0")
      .with_svg_attribute("markerWidth", "8")
      .with_svg_attribute("markerHeight", "8")
      .with_svg_attribute("orient", "auto")
      .with_svg_child(new_svg_element("path")
                          .with_svg_attribute("d", "M0,-5L10,0L0,5")
                          .with_svg_style("fill", std::string(theme.edge_stroke)));
}

// Works in a fixed order: sort the messages, settle width and pitch, place the columns, then draw.
// Several lookups hold views and pointers into prepared, which must not change while this runs.
// The returned element refers to the arrow marker but does not contain it.
RenderedView render_sequence_view(const PreparedView& prepared, const Theme& theme, double viewport_width,
                                  double viewport_height) {
  using namespace sequence_parts;
  // An infinite or NaN viewport would spread into the centring and the bounds, so it counts as 0.
  if (!std::isfinite(viewport_width)) viewport_width = 0.0;
  if (!std::isfinite(viewport_height)) viewport_height = 0.0;
  SvgElement root = new_svg_element("g").with_svg_attribute("class", "viz-root");
  static const SequenceDiagramMeta no_record;
  const std::optional<SequenceDiagramMeta>& record = prepared.catalog.sequence;
  // Without a sequence record the work goes on with an empty one and ends in the message text
  // below. Both branches are const lvalues, so diagram is bound without a copy.
  const SequenceDiagramMeta& diagram = record ? *record : no_record;
  const std::vector<SequenceLifeline>& lifelines = diagram.lifelines;
  const std::vector<SequenceMessageRow>& message_list = diagram.messages;
  const std::vector<SequenceActivation>& activations = diagram.activations;
  const std::vector<std::optional<std::string>>& limitations = prepared.catalog.limitation_codes;

  // The messages in ascending order, equal orders in input order.
  std::vector<std::pair<double, const SequenceMessageRow*>> keyed;
  keyed.reserve(message_list.size());
  // A missing order sorts as 0, ahead of order 1, although row_y_of puts both on the same row.
  for (const SequenceMessageRow& message : message_list) keyed.emplace_back(message.order.value_or(0.0), &message);
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return order_before(a.first, b.first); });
  std::vector<const SequenceMessageRow*> messages;
  messages.reserve(keyed.size());
  for (const auto& entry : keyed) messages.push_back(entry.second);

  // Lifelines by key: the first lifeline of each key.
  std::unordered_map<std::string, std::size_t> lifeline_by_key;
  lifeline_by_key.reserve(lifelines.size());
  // emplace leaves an existing key alone, so a repeated key keeps its first index.
  for (std::size_t i = 0; i < lifelines.size(); ++i) lifeline_by_key.emplace(lifelines[i].key, i);
  auto lifeline_index = [&](const std::optional<std::string>& end) -> std::optional<std::size_t> {
    if (!end || lifelines.empty()) return std::nullopt;
    const auto found = lifeline_by_key.find(*end);
    if (found == lifeline_by_key.end()) return std::nullopt;
    return found->second;
  };

  const double width = lifeline_column_width(lifelines);
  // Neighbouring boxes stay at least 16 apart; message labels can only widen this.
  double pitch = width + 16.0;
  bool examined_all = true;
  for (const SequenceMessageRow* message : messages) {
    const std::string& label = message->label;
    // Counts at most 40 units because draw_sequence_messages cuts the label at 40. A label that
    // long asks for 40 * 5.8 + 28 = 260.
    const double label_width =
        label.empty() ? 28.0 : std::min<double>(common::utf16_length(label), 40.0) * 5.8 + 28.0;
    const auto source = lifeline_index(message->pitch_source);
    const auto target = lifeline_index(message->pitch_target);
    if (!source || !target) {
      // The first message with an end that matches no lifeline stops the search: the pitch becomes
      // at least 176, later labels are not considered and the rounding below is skipped.
      pitch = std::max(pitch, 176.0);
      examined_all = false;
      break;
    }
    // Number of columns the message crosses. The smaller index is taken from the larger because
    // the values are unsigned, and a self message counts as 1 so that the division below is never
    // by zero. A label width of 260 across two columns asks for a pitch of 130.
    const double span = *source == *target ? 1.0 : static_cast<double>(*source > *target ? *source - *target : *target - *source);
    pitch = max_ignoring_nan(pitch, label_width / span);
  }
  if (examined_all) pitch = std::ceil(pitch);

  std::vector<std::string> codes;
  std::unordered_set<std::string> code_set;
  // Keeps each code once, in order of first appearance, and skips entries that hold none.
  for (const std::optional<std::string>& code : limitations) {
    if (code && code_set.insert(*code).second) codes.push_back(*code);
  }
  std::string codes_text;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (i > 0) codes_text += ", ";
    codes_text += codes[i];
  }

  // With no columns or no rows there is nothing to place, so the view becomes one centred
  // sentence, where limitations take precedence over has_source_messages. Leaving here also
  // guarantees that messages.back() below has an element.
  if (lifelines.empty() || messages.empty()) {
    std::string text;
    if (!limitations.empty()) {
      text = "Sequence projection incomplete: " + codes_text + ". Inspect the projection details.";
    } else if (diagram.has_source_messages) {
      text = "Source messages have no drawable endpoints or order. Inspect the projection details.";
    } else {
      text = "No sequence lifelines or messages in the selected scope";
    }
    root.with_svg_child(new_svg_element("text")
                            .with_svg_point(viewport_width * 0.5, viewport_height * 0.5)
                            .with_svg_attribute("text-anchor", "middle")
                            .with_svg_style("fill", std::string(theme.muted_text))
                            .with_svg_text(std::move(text)));
    SvgBounds bounds{0.0, 0.0, viewport_width, viewport_height};
    FramedView framed = wrap_in_view_frame(std::move(root), prepared.title, bounds, theme);
    return {std::move(framed.element), framed.frame};
  }

  const double count = static_cast<double>(lifelines.size());
  // Distance from the first centre to the last: three lifelines at a pitch of 200 spread over 400.
  const double spread = std::max(count - 1.0, 0.0) * pitch;
  const double centred = (viewport_width - (spread + width)) / 2.0;
  // Centre of the first column, at least 80. With a viewport of 400, a spread of 400 and a width
  // of 132 the formula gives (400 - 532) / 2 = -66, so 80 is used; a result that is not finite
  // also becomes 80.
  const double first_x = std::isfinite(centred) ? std::max(80.0, centred) : 80.0;
  const std::vector<std::pair<std::string, double>> positions = lifeline_key_positions(lifelines, 0, first_x, pitch);
  // The keys are views into positions, which therefore has to outlive this map.
  std::unordered_map<std::string_view, double> centre_by_key;
  centre_by_key.reserve(positions.size());
  for (const auto& [key, x] : positions) centre_by_key.emplace(key, x);
  auto centre_of = [&](const std::string& key) -> std::optional<double> {
    const auto found = centre_by_key.find(key);
    if (found == centre_by_key.end()) return std::nullopt;
    return found->second;
  };

  // The list is sorted, so the last message has the highest order. For order 3 the lifelines end
  // at 2 * 44 + 112 + 88 = 288, which is 88 below that message's row. Without an order the number
  // of messages is used.
  const double extent = messages.back()->order.value_or(static_cast<double>(messages.size()));
  const double bottom = (std::max(extent, 1.0) - 1.0) * ROW_PITCH + FIRST_ROW_Y + 88.0;

  // Prepared nodes by first position of id, qualified name and label.
  std::unordered_map<std::string_view, std::size_t> node_by_id, node_by_name, node_by_label;
  for (std::size_t i = 0; i < prepared.nodes.size(); ++i) {
    const PreparedNode& node = prepared.nodes[i];
    // emplace keeps the first node for each text, so the stored positions are the lowest ones.
    node_by_id.emplace(node.id, i);
    node_by_label.emplace(node.label, i);
    if (const std::optional<std::string_view> name = qualified_name_attribute(node.attributes)) {
      node_by_name.emplace(*name, i);
    }
  }
  auto first_in = [](const std::unordered_map<std::string_view, std::size_t>& map, const std::string& key,
                     std::size_t& best) {
    const auto found = map.find(key);
    if (found != map.end()) best = std::min(best, found->second);
  };

  SvgElement lifeline_group = new_svg_element("g").with_svg_attribute("class", "sequence-lifelines");
  for (const SequenceLifeline& lifeline : lifelines) {
    const std::string& key = lifeline.key;
    // Dereferenced without a check, which relies on lifeline_key_positions returning every
    // lifeline key. Lifelines that share a key also share a centre.
    const double x = *centre_of(key);
    const std::string& match_name = lifeline.name;
    // nodes.size() means no match so far. The lowest node position wins, whatever matched: with
    // the key found as an id at position 5 and the name as a label at position 2, the node at 2 is
    // taken.
    std::size_t best = prepared.nodes.size();
    if (!key.empty()) {
      first_in(node_by_id, key, best);
      first_in(node_by_name, key, best);
    }
    if (!match_name.empty()) {
      first_in(node_by_label, match_name, best);
      first_in(node_by_name, match_name, best);
    }
    const bool matched = best < prepared.nodes.size();
    const std::string& label = lifeline.label;
    const std::string_view type_name = lifeline.type_name;
    SvgElement group = new_svg_element("g")
                           .with_svg_attribute("class", "sequence-lifeline")
                           .with_svg_attribute("data-node-id", matched ? prepared.nodes[best].id : key);
    if (matched) group.with_svg_style("cursor", "");
    group.with_svg_child(new_svg_element("rect")
                             .with_svg_attribute("class", "node-background")
                             .with_svg_attribute("data-original-stroke", std::string(theme.stroke))
                             .with_svg_attribute("data-original-width", "1.5px")
                             .with_svg_number_attribute("x", x - width / 2.0)
                             .with_svg_attribute("y", "0")
                             .with_svg_number_attribute("width", width)
                             .with_svg_attribute("height", "38")
                             .with_svg_attribute("rx", "6")
                             .with_svg_style("fill", std::string(theme.surface))
                             .with_svg_style("stroke", std::string(theme.stroke))
                             .with_svg_style("stroke-width", "1.5px"));
    // The label sits at 24 in the 38 high box, or moves up to 17 to leave room for the type at 31.
    group.with_svg_child(new_svg_element("text")
                             .with_svg_number_attribute("x", x)
                             .with_svg_attribute("y", type_name.empty() ? "24" : "17")
                             .with_svg_attribute("text-anchor", "middle")
                             .with_svg_style("font-size", "11px")
                             .with_svg_style("fill", std::string(theme.text))
                             .with_svg_text(label));
    if (!type_name.empty()) {
      group.with_svg_child(new_svg_element("text")
                               .with_svg_number_attribute("x", x)
                               .with_svg_attribute("y", "31")
                               .with_svg_attribute("text-anchor", "middle")
                               .with_svg_style("font-size", "10px")
                               .with_svg_style("fill", std::string(theme.muted_text))
                               .with_svg_text(": " + std::string(type_name)));
    }
    group.with_svg_child(new_svg_element("line")
                             .with_svg_number_attribute("x1", x)
                             .with_svg_attribute("y1", "54")
                             .with_svg_number_attribute("x2", x)
                             .with_svg_number_attribute("y2", bottom)
                             .with_svg_style("stroke", std::string(theme.stroke))
                             .with_svg_style("stroke-dasharray", "6,4"));
    lifeline_group.with_svg_child(std::move(group));
  }
  root.with_svg_child(std::move(lifeline_group));

  PlacedMessages placed;
  std::vector<std::optional<std::size_t>> placed_index(messages.size());
  // Fills the table before anything reads it. placed_index[i] is set from the size before add,
  // which is the index the new record gets. A message with an end that has no column keeps an
  // empty entry.
  for (std::size_t i = 0; i < messages.size(); ++i) {
    const SequenceMessageRow& message = *messages[i];
    const auto source = centre_of(message.source);
    const auto target = centre_of(message.target);
    if (!source || !target) continue;
    placed_index[i] = placed.records.size();
    placed.add({message.id, *source, *target, row_y_of(message)});
  }
  root.with_svg_child(draw_sequence_messages(messages, placed_index, placed, theme));

  SvgElement activation_group = new_svg_element("g").with_svg_attribute("class", "sequence-activations");
  for (const SequenceActivation& activation : activations) {
    const auto x = centre_of(activation.lifeline);
    if (!x) continue;
    const PlacedMessage* start = placed.last_with_id(activation.start_message);
    const PlacedMessage* finish = placed.last_with_id(activation.finish_message);
    // An unknown start message falls back to y 90, and an unknown finish to 44 below the start.
    // Rows at 112 and 200 give a bar from 118 with a height of 200 - 112 + 18 = 106. The height is
    // at least 34, so a finish on or above the start row still leaves a visible bar.
    const double top = start != nullptr ? start->row_y : 90.0;
    const double end = finish != nullptr ? finish->row_y : top + 44.0;
    activation_group.with_svg_child(new_svg_element("rect")
                                        .with_svg_attribute("class", "sequence-activation")
                                        .with_svg_point(*x - 7.0, top + 6.0)
                                        .with_svg_attribute("width", "14")
                                        .with_svg_number_attribute("height", max_ignoring_nan(end - top + 18.0, 34.0))
                                        .with_svg_attribute("rx", "3")
                                        .with_svg_style("fill", std::string(theme.surface))
                                        .with_svg_style("stroke", std::string(theme.stroke))
                                        .with_svg_style("stroke-width", "1px"));
  }
  root.with_svg_child(std::move(activation_group));
  // Goes in ahead of the messages so that boxes and tabs are painted beneath them. This needs the
  // sequence-messages group to be in root already.
  insert_child_before_class(root, "sequence-messages", draw_sequence_fragments(diagram.fragments, placed, theme));

  const double left_edge = first_x - width / 2.0;
  // The left margin of 16 gives way near zero: a left edge of 168 gives 152, one of 14 gives
  // max(-2, 0) = 0, and one of -20 stays at -20.
  SvgBounds bounds{std::max(left_edge - 16.0, std::min(left_edge, 0.0)), 0.0, spread + first_x + width / 2.0 + 16.0,
                   bottom + 24.0};
  if (!limitations.empty()) {
    std::string note = "Incomplete projection: " + codes_text;
    // Counted before note is moved into the text element below.
    const double note_width = static_cast<double>(count_chars(note)) * 6.5 + 24.0;
    root.with_svg_child(new_svg_element("text")
                            .with_svg_attribute("class", "sequence-projection-limitations")
                            .with_svg_point(bounds.min_x + 8.0, bottom + 40.0)
                            .with_svg_style("fill", std::string(theme.muted_text))
                            .with_svg_style("font-size", "11px")
                            .with_svg_text(std::move(note)));
    bounds.max_x = max_ignoring_nan(bounds.max_x, note_width);
    // Makes room for the note: its baseline is at bottom + 40, and the lower bound goes from
    // bottom + 24 to bottom + 60.
    bounds.max_y += 36.0;
  }
  FramedView framed = wrap_in_view_frame(std::move(root), prepared.title, bounds, theme);
  return {std::move(framed.element), framed.frame};
}

// The marker is built from the same theme as the lines, so arrowheads and strokes share the
// edge_stroke colour.
std::string draw_sequence_view(const PreparedView& prepared, const Theme& theme, double width, double height) {
  return write_rendered_view(theme, prepared.title, render_sequence_view(prepared, theme, width, height),
                             build_sequence_arrow_marker(theme));
}

}  // namespace velmar::diagram
