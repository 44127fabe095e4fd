/*
 * Works out the size of a diagram node and the positions of what is drawn in it, from its
 * compartments and disclosure state. measure_node_width picks a width from estimated text widths;
 * layout_node_header and layout_node_sections then place text, toggles and badge within a given
 * width, the header's height serving as the top of the sections. measure_node_height runs those
 * same two layouts, so the height follows from the layout itself. Width and layout share
 * node_side_inset, node_typing_text and collect_node_sections, so a change to one of these moves
 * both. Nothing is kept between calls.
 */
#include "velmar/diagram/node/node_metrics.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "velmar/common/utf8.hpp"
#include "velmar/diagram/node/keywords.hpp"
#include "velmar/diagram/svg/svg_bounds.hpp"
#include "velmar/diagram/svg/svg_writer.hpp"

namespace velmar::diagram {


namespace {

// Characters after which a label may be broken. The character stays at the end of its piece, so
// "a-b" gives "a-" and "b".
bool is_piece_end(char32_t c) { return c == U' ' || c == U'-' || c == U'.' || c == U':' || c == U'_'; }
bool is_ascii_lower_or_digit(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9'); }
bool is_ascii_upper(char32_t c) { return c >= U'A' && c <= U'Z'; }

// The line without its trailing Unicode white space.
std::string without_trailing_space(const std::string& line) {
  // One forward pass, since UTF-8 is decoded from the front: last_kept is the offset just after
  // the latest character that is not white space. A line of nothing but white space becomes empty;
  // leading space stays.
  std::size_t end = line.size();
  std::size_t at = 0;
  std::size_t last_kept = 0;
  while (at < end) {
    const common::DecodedCodePoint decoded = common::decode_utf8_at(line, at);
    at += decoded.length;
    if (!common::is_white_space_code_point(decoded.code_point)) last_kept = at;
  }
  return line.substr(0, last_kept);
}

// An unbreakable run of a label with its character count, so that filling a line adds up counts
// without decoding the text again.
struct Piece {
  std::string text;
  std::size_t chars = 0;
};

// Advance widths in hundredths of an em of the printable ASCII characters
// (space to tilde), the larger of DejaVu Serif's and DejaVu Sans', rounded up.
constexpr std::uint8_t kAsciiAdvance[95] = {
    32, 41, 46, 84, 64, 96, 90, 28, 40, 40, 50, 84, 32, 37, 32, 34, 64, 64, 64, 64, 64, 64, 64, 64,
    64, 64, 34, 34, 84, 84, 84, 54, 100, 73, 74, 77, 81, 73, 70, 80, 88, 40, 41, 75, 67, 103, 88, 82,
    68, 82, 76, 67, 69, 85, 73, 103, 72, 66, 70, 40, 34, 40, 84, 50, 50, 62, 64, 57, 64, 62, 38, 64,
    65, 32, 31, 61, 32, 98, 65, 62, 64, 64, 48, 53, 41, 65, 60, 86, 60, 60, 53, 64, 34, 64, 84};

// Width of one character in ems: 'A' is entry 33 of the table, 73, hence 0.73. Characters outside
// space to tilde, ASCII control characters included, take their width class as the number of ems.
double advance_em(char32_t c) {
  if (c >= U' ' && c <= U'~') return static_cast<double>(kAsciiAdvance[c - U' ']) / 100.0;
  return text_width_class(c);
}

// One digit would give 16 and is raised to 18; two digits give 22, three give 28.
double badge_pill_width(std::size_t digits) { return std::max(6.0 * static_cast<double>(digits) + 10.0, 18.0); }

// Whole characters that fit in `avail`, at least 1, so that callers have a usable limit even in a
// very narrow node.
std::size_t capacity(double avail, double per_char) {
  const double quotient = std::floor(avail / per_char);
  return quotient < 1.0 ? 1 : static_cast<std::size_t>(quotient);
}

}  // namespace

// Breaks a label into one or two lines of at most max_chars characters, filling greedily. With a
// limit of 10, "PartDefinition" gives "Part" and "Definition"; "engine control unit" gives
// "engine" and "control…", because "unit" is left over. An empty or blank label gives one empty
// line, so the result has at least one element.
std::vector<std::string> wrap_label_lines(std::string_view text, std::size_t max_chars) {
  max_chars = std::max<std::size_t>(max_chars, 1);
  const std::string_view trimmed = common::trim_unicode_white_space(text);
  if (trimmed.empty()) return {std::string()};
  if (count_chars(trimmed) <= max_chars) return {std::string(trimmed)};

  std::vector<Piece> pieces;
  Piece current;
  for (std::size_t at = 0; at < trimmed.size();) {
    const common::DecodedCodePoint decoded = common::decode_utf8_at(trimmed, at);
    current.text.append(trimmed.substr(at, decoded.length));
    ++current.chars;
    at += decoded.length;
    bool end = is_piece_end(decoded.code_point);
    // A lower-case letter or digit followed by an upper-case letter also ends a piece, so
    // camel-case names break between words. A run of capitals does not: "HTTPServer" stays whole.
    if (!end && at < trimmed.size() && is_ascii_lower_or_digit(decoded.code_point)) {
      end = is_ascii_upper(common::decode_utf8_at(trimmed, at).code_point);
    }
    if (end) {
      pieces.push_back(std::move(current));
      // Moving from `current` leaves its character count as it was, so it must be reset before the
      // next piece.
      current = Piece();
    }
  }
  if (current.chars > 0) pieces.push_back(std::move(current));

  std::vector<std::string> lines;
  std::size_t next = 0;
  while (lines.size() < 2 && next < pieces.size()) {
    // The first piece of a line is taken whatever its length, so the loop moves on even when a
    // piece exceeds max_chars; the truncation below shortens such a line.
    std::string line = pieces[next].text;
    std::size_t chars = pieces[next].chars;
    ++next;
    while (next < pieces.size() && chars + pieces[next].chars <= max_chars) {
      line += pieces[next].text;
      chars += pieces[next].chars;
      ++next;
    }
    lines.push_back(without_trailing_space(line));
  }
  // Kept from before truncation. Adding the ellipsis to an already shortened line could leave two
  // of them; adding it to the full line and truncating once leaves one.
  const std::string last_filled = lines.back();
  for (std::string& line : lines) line = truncate_chars_with_ellipsis(line, max_chars);
  if (next < pieces.size()) {
    lines.back() = truncate_chars_with_ellipsis(last_filled + std::string(kEllipsis), max_chars);
  }
  return lines;
}

// True when wrapping at n characters loses no text. A line that ends in an ellipsis counts as cut,
// and that includes a name that itself ends in "...". The lines may be one UTF-16 unit short of
// the total, which is the space trimmed at the line break.
bool label_fits_wrap_width(std::string_view text, std::uint32_t total_units, std::size_t n) {
  const std::vector<std::string> lines = wrap_label_lines(text, n);
  std::uint64_t units = 0;
  for (const std::string& line : lines) {
    units += common::utf16_length(line);
    if (line.size() >= 3) {
      const std::string_view end = std::string_view(line).substr(line.size() - 3);
      if (end == kEllipsis || end == "...") return false;
    }
  }
  const std::uint64_t wanted = total_units == 0 ? 0 : total_units - 1;
  return units >= wanted;
}

// Finds the narrowest limit at which the name fits on two lines, starting from half its length
// rounded up. "engine control" has 14 units and fits at 7, as 6 + 7 = 13 meets the wanted 13.
// "PartDefinition" fails at 7, 8 and 9, where "Definition" is cut, and gives 10. A name that fits
// at no smaller limit gets its full length.
std::size_t choose_name_wrap_width(std::string_view name) {
  if (name.empty()) name = "Unnamed";
  const std::uint32_t total = common::utf16_length(name);
  for (std::size_t n = (total + 1) / 2; n + 1 <= total; ++n) {
    if (n >= 1 && label_fits_wrap_width(name, total, n)) return n;
  }
  return total;
}

// Any other disclosure text leaves the state unset, which means no toggle and no room for one. A
// count beyond 32 bits is held at the maximum instead of wrapping round to a small number.
NodeDisclosure read_node_disclosure(const AttributeMap& attributes) {
  NodeDisclosure out;
  if (auto state = read_attribute_string(attributes, "disclosure"); state && (*state == "collapsed" || *state == "expanded")) {
    out.state = std::move(*state);
  }
  if (const auto count = read_attribute_unsigned(attributes, "hiddenRelationshipCount")) {
    out.hidden_relationship_count =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(*count, std::numeric_limits<std::uint32_t>::max()));
  }
  return out;
}

// Type Engine with multiplicity [4] reads ": Engine [4]"; a multiplicity alone has no colon.
// Without either there is no value, and the header then leaves out the typing line.
std::optional<std::string> node_typing_text(const CompartmentsWire& compartments) {
  const auto& type = compartments.typed_by_name;
  const auto& multiplicity = compartments.multiplicity;
  if (type && multiplicity) return ": " + *type + " " + *multiplicity;
  if (type) return ": " + *type;
  if (multiplicity) return *multiplicity;
  return std::nullopt;
}

// Room kept free on both sides of the centred header text, the largest of three needs. The badge
// needs its pill, the 3 units between it and the node's edge, and 2 more towards the text: a count
// of 120 gives 28 + 3 + 2 = 33.
double node_side_inset(const NodeDisclosure& disclosure) {
  const double toggle = disclosure.state ? kNodeToggleReserve : 0.0;
  double badge = 0.0;
  if (disclosure.hidden_relationship_count > 0) {
    badge = badge_pill_width(std::to_string(disclosure.hidden_relationship_count).size()) + 3.0 + 2.0;
  }
  return std::max({toggle, badge, kNodeMinSideInset});
}

// Sections in drawing order, the three fixed ones first, empty ones dropped. The views hold
// pointers to the item lists inside `compartments`, which must outlive them and stay unchanged
// meanwhile.
std::vector<SectionView> collect_node_sections(const CompartmentsWire& compartments) {
  std::vector<SectionView> out;
  const auto add_fixed = [&](std::string_view key, std::string_view title, const std::vector<DetailItemWire>& items) {
    if (!items.empty()) out.push_back(SectionView{key, title, &items, false, false});
  };
  add_fixed("attributes", "Attributes", compartments.attributes);
  add_fixed("parts", "Parts", compartments.parts);
  add_fixed("ports", "Ports", compartments.ports);
  for (const SectionWire& section : compartments.collapsible_sections) {
    if (!section.items.empty()) out.push_back(SectionView{section.key, section.title, &section.items, true, section.collapsed});
  }
  return out;
}

double compartment_line_width(std::string_view text) {
  double em = 0.0;
  for (std::size_t at = 0; at < text.size();) {
    const common::DecodedCodePoint decoded = common::decode_utf8_at(text, at);
    at += decoded.length;
    em += advance_em(decoded.code_point);
  }
  return em * kNodeItemFontSize;
}

// Shortens by estimated width, not by character count. The ellipsis's own width is taken off
// first; if not even the first character fits in the rest, the ellipsis stands alone.
std::string fit_compartment_line(std::string_view text, double max_width) {
  if (compartment_line_width(text) <= max_width) return std::string(text);
  const double room = max_width - advance_em(U'\u2026') * kNodeItemFontSize;
  double used = 0.0;
  std::size_t kept = 0;
  for (std::size_t at = 0; at < text.size();) {
    const common::DecodedCodePoint decoded = common::decode_utf8_at(text, at);
    used += advance_em(decoded.code_point) * kNodeItemFontSize;
    if (used > room) break;
    at += decoded.length;
    kept = at;
  }
  return std::string(text.substr(0, kept)) + std::string(kEllipsis);
}

// The name is given n + 1 characters of width, so that rounding down in layout_node_header's
// capacity still leaves at least n and the name wraps as chosen here, unless the maximum width
// cuts in.
double measure_node_width(const CompartmentsWire& compartments, const NodeDisclosure& disclosure) {
  const std::size_t n = choose_name_wrap_width(compartments.header.name);
  const double name_width = static_cast<double>(n + 1) * kNodeNameFontSize * kNodeNameCharFactor;
  const std::optional<std::string> typing = node_typing_text(compartments);
  const double typing_width =
      typing ? static_cast<double>(common::utf16_length(*typing)) * kNodeTypingFontSize * kNodeSmallCharFactor : 0.0;
  const double keyword_width = static_cast<double>(common::utf16_length(metaclass_keyword_label(compartments.header.stereotype))) *
                               kNodeItemFontSize * kNodeSmallCharFactor;
  double u = std::max({typing_width, keyword_width, name_width}) + 2.0 * node_side_inset(disclosure);
  for (const SectionView& section : collect_node_sections(compartments)) {
    u = std::max(u, static_cast<double>(common::utf16_length(section.title)) * kNodeItemFontSize * kNodeNameCharFactor +
                        26.0 + 8.0);
    // A collapsed section shows just its title, and an open one at most kSectionVisibleItems
    // items, so text that is not drawn does not widen the node.
    if (section.collapsed) continue;
    const std::size_t shown = std::min(section.items->size(), kSectionVisibleItems);
    for (std::size_t i = 0; i < shown; ++i) {
      u = std::max(u, compartment_line_width((*section.items)[i].display_text) + 2.0 * kCompartmentLineInset);
    }
  }
  // Rounds up to an even whole number before the limits apply, which puts the centre on a whole
  // coordinate: 181.2 becomes 2 * 91 = 182.
  return std::min(std::max(2.0 * std::ceil(u * 0.5), kNodeMinWidth), kNodeMaxWidth);
}

NodeHeaderLayout layout_node_header(const CompartmentsWire& compartments, double width, const NodeDisclosure& disclosure) {
  NodeHeaderLayout out;
  const double side = node_side_inset(disclosure);
  // The width between the two side insets, held to at least 1 when the insets use up the node.
  const double avail = std::max(width - side, side + 1.0) - side;
  out.name_capacity = capacity(avail, kNodeNameFontSize * kNodeNameCharFactor);
  out.typing_capacity = capacity(avail, kNodeTypingFontSize * kNodeSmallCharFactor);
  out.name_lines = wrap_label_lines(compartments.header.name, out.name_capacity);
  const double lines = static_cast<double>(out.name_lines.size());
  for (std::size_t i = 1; i <= out.name_lines.size(); ++i) {
    out.name_baselines.push_back(kNodeLineHeight * static_cast<double>(i) + 14.0);
  }
  // The typing baseline lies 13 below the last name baseline (27 against 14), and the typing line
  // adds 12 to the header height.
  if (auto typing = node_typing_text(compartments)) {
    out.typing_text = truncate_chars_with_ellipsis(*typing, out.typing_capacity);
    out.typing_baseline = kNodeLineHeight * lines + 27.0;
  }
  const double typing_line = out.typing_text ? 12.0 : 0.0;
  out.header_height = std::max(kNodeLineHeight * lines + 18.0 + typing_line + 7.0, kNodeMinHeight);
  out.center_x = width * 0.5;
  out.keyword_baseline = 15.0;
  // Toggle and badge are centred on the final header height, so they come after it is known: the
  // toggle 3 from the left edge, the badge ending 3 from the right.
  if (disclosure.state) out.toggle_target = NodeRect{3.0, (out.header_height - 24.0) * 0.5, 24.0, 24.0};
  if (disclosure.hidden_relationship_count > 0) {
    std::string text = std::to_string(disclosure.hidden_relationship_count);
    const double b = badge_pill_width(text.size());
    out.badge = NodeBadge{NodeRect{width - 3.0 - b, (out.header_height - 15.0) * 0.5, b, 15.0}, std::move(text)};
  }
  return out;
}

// Stacks the sections downwards from `top`, with y as the top of the current row. Horizontal
// insets follow the stroke: width 100 and stroke 2 give an inset of 4 and an inner width of 92.
NodeSectionsLayout layout_node_sections(const CompartmentsWire& compartments, double width, double top,
                                        double stroke_width) {
  NodeSectionsLayout out;
  const double inset_x = stroke_width * 0.5 + 3.0;
  const double inner_width = std::max(width - 2.0 * inset_x, 0.0);
  double y = top;
  for (const SectionView& section : collect_node_sections(compartments)) {
    const std::size_t count = section.items->size();
    const std::size_t visible = section.collapsed ? 0 : std::min(count, kSectionVisibleItems);
    // Items left out because the section is collapsed do not count as hidden, so a collapsed row
    // has no overflow line; item_count still reports them all.
    const std::size_t hidden = section.collapsed ? 0 : count - visible;
    SectionRowLayout row;
    row.key = section.key;
    row.title = section.title;
    row.visible_items.assign(section.items->begin(), section.items->begin() + static_cast<std::ptrdiff_t>(visible));
    for (std::size_t i = 1; i <= visible; ++i) row.item_baselines.push_back(y + 16.0 + kSectionItemHeight * static_cast<double>(i));
    row.item_count = static_cast<std::uint32_t>(std::min<std::size_t>(count, std::numeric_limits<std::uint32_t>::max()));
    row.hidden_count = static_cast<std::uint32_t>(std::min<std::size_t>(hidden, std::numeric_limits<std::uint32_t>::max()));
    // The overflow line lies 12 below the last item's baseline, matching the extra 12 that y
    // advances by when items are hidden.
    if (hidden > 0) row.overflow_baseline = y + 28.0 + kSectionItemHeight * static_cast<double>(visible);
    row.collapsible = section.collapsible;
    row.collapsed = section.collapsed;
    if (section.collapsible) row.toggle_box = NodeRect{8.0, y + 4.0, 13.0, 13.0};
    row.top = y;
    row.title_baseline = y + 14.0;
    row.inset_x = inset_x;
    row.title_band_y = y + 1.0;
    row.inner_width = inner_width;
    row.title_band_height = kSectionTitleBandHeight;
    out.rows.push_back(std::move(row));
    y = y + kSectionItemHeight * static_cast<double>(visible) + kSectionTitleBandHeight + (hidden > 0 ? 12.0 : 0.0) + 4.0;
  }
  out.bottom = std::max({y, top, kNodeMinHeight});
  return out;
}

double measure_node_height(const CompartmentsWire& compartments, double width, const NodeDisclosure& disclosure) {
  const NodeHeaderLayout header = layout_node_header(compartments, width, disclosure);
  // The header comes first because its height is where the sections start. The stroke width enters
  // the horizontal insets alone, so it has no effect on this result.
  return layout_node_sections(compartments, width, header.header_height, kMeasureStrokeWidth).bottom;
}

// Outline with rounded top corners and square bottom ones, drawn half a stroke inside the bounds
// so that the stroke does not spill over.
std::string header_compartment_path(double width, double height, double radius, double stroke_width) {
  const double o = stroke_width * 0.5;
  const double r = std::max(width - o, o);
  const double b = std::max(height - o, o);
  // The corner radius is reduced to that of the stroke's centre line and held to half the width
  // and the full height of the outline. Width 100, height 40, radius 8 and stroke 2 give o = 1, r
  // = 99, b = 39 and p = min(7, 49, 38) = 7. At zero the plain rectangle below is used.
  const double p = std::max(0.0, std::min({radius - o, (r - o) * 0.5, b - o}));
  const auto n = [](double value) { return format_svg_number(value); };
  if (p > 0.0) {
    return "M" + n(o + p) + "," + n(o) + "H" + n(r - p) + "A" + n(p) + "," + n(p) + " 0 0 1 " + n(r) + "," + n(o + p) +
           "V" + n(b) + "H" + n(o) + "V" + n(o + p) + "A" + n(p) + "," + n(p) + " 0 0 1 " + n(o + p) + "," + n(o) + "Z";
  }
  return "M" + n(o) + "," + n(o) + "H" + n(r) + "V" + n(b) + "H" + n(o) + "Z";
}

}  // namespace velmar::diagram
