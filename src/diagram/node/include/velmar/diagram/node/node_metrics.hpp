#pragma once

// The box of a general-view SysML node: a header (keyword line, one or two
// name lines, an optional typing line, an optional disclosure toggle at the
// left and hidden-relationship badge at the right) over a stack of
// sections, each a title band and up to eight item lines.
//
// The layout asks `measure_node_width` and then `measure_node_height` with
// that width, and the drawing paints from `layout_node_header`,
// `layout_node_sections` and `header_compartment_path`: both read the same
// functions and constants below, so a node is drawn in the box the layout
// reserved. Coordinates are relative to the node's top-left corner, y
// downward. Widths count UTF-16 units times a per-role factor; wrapping and
// cutting count characters.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/draw_input.hpp"

namespace velmar::diagram {

// The metrics.
inline constexpr double kNodeNameFontSize = 11.0;
inline constexpr double kNodeNameCharFactor = 0.6;
inline constexpr double kNodeTypingFontSize = 9.5;
inline constexpr double kNodeItemFontSize = 9.0;
inline constexpr double kNodeSmallCharFactor = 0.54;
inline constexpr double kNodeMinWidth = 120.0;
inline constexpr double kNodeMaxWidth = 320.0;
inline constexpr double kNodeMinSideInset = 8.0;
inline constexpr double kNodeToggleReserve = 29.0;
inline constexpr double kNodeLineHeight = 14.0;
inline constexpr double kNodeMinHeight = 28.0;
inline constexpr double kSectionTitleBandHeight = 19.0;
inline constexpr double kSectionItemHeight = 12.0;
inline constexpr std::size_t kSectionVisibleItems = 8;
inline constexpr double kMeasureStrokeWidth = 2.0;

// A node's disclosure state ("collapsed" or "expanded" exactly, else none)
// and its hidden relationship count (a non-negative JSON integer; larger
// than 32 bits saturates; anything else 0).
struct NodeDisclosure {
  std::optional<std::string> state;
  std::uint32_t hidden_relationship_count = 0;
  friend bool operator==(const NodeDisclosure&, const NodeDisclosure&) = default;
};
[[nodiscard]] NodeDisclosure read_node_disclosure(const AttributeMap& attributes);

// A box within a node, from its top left corner.
using NodeRect = LaidOutRect;

struct NodeBadge {
  NodeRect box;
  std::string text;
  friend bool operator==(const NodeBadge&, const NodeBadge&) = default;
};

struct NodeHeaderLayout {
  std::vector<std::string> name_lines;  // one or two
  std::vector<double> name_baselines;   // 28, 42
  std::optional<std::string> typing_text;
  std::optional<double> typing_baseline;
  double header_height = 0.0;
  double center_x = 0.0;
  double keyword_baseline = 15.0;
  std::optional<NodeRect> toggle_target;
  std::optional<NodeBadge> badge;
  // The capacities the lines were cut to, in characters.
  std::size_t name_capacity = 1;
  std::size_t typing_capacity = 1;
  friend bool operator==(const NodeHeaderLayout&, const NodeHeaderLayout&) = default;
};

// One section of a node, borrowed from its compartments.
struct SectionView {
  std::string_view key;
  std::string_view title;
  const std::vector<DetailItemWire>* items = nullptr;
  bool collapsible = false;
  bool collapsed = false;
};

struct SectionRowLayout {
  std::string key;
  std::string title;
  std::vector<DetailItemWire> visible_items;
  std::vector<double> item_baselines;
  std::uint32_t item_count = 0;
  std::uint32_t hidden_count = 0;
  std::optional<double> overflow_baseline;
  bool collapsible = false;
  bool collapsed = false;
  std::optional<NodeRect> toggle_box;
  double top = 0.0;
  double title_baseline = 0.0;
  double inset_x = 0.0;
  double title_band_y = 0.0;
  double inner_width = 0.0;
  double title_band_height = kSectionTitleBandHeight;
  friend bool operator==(const SectionRowLayout&, const SectionRowLayout&) = default;
};

struct NodeSectionsLayout {
  std::vector<SectionRowLayout> rows;
  double bottom = 0.0;  // the node's height
  friend bool operator==(const NodeSectionsLayout&, const NodeSectionsLayout&) = default;
};

// One or two lines of at most `max_chars` characters (at least 1): the
// text trimmed, split after " ", "-", ".", ":", "_" and between a
// lower-case letter or digit and an upper-case letter, filled greedily;
// a cut line ends with "…".
[[nodiscard]] std::vector<std::string> wrap_label_lines(std::string_view text, std::size_t max_chars);
[[nodiscard]] bool label_fits_wrap_width(std::string_view text, std::uint32_t total_units, std::size_t n);
// The wrap width the width measure takes for a name ("Unnamed" when empty).
[[nodiscard]] std::size_t choose_name_wrap_width(std::string_view name);

// ": " + type + " " + multiplicity, either part alone, or none.
[[nodiscard]] std::optional<std::string> node_typing_text(const CompartmentsWire& compartments);
// max(toggle reserve, badge reserve, 8).
[[nodiscard]] double node_side_inset(const NodeDisclosure& disclosure);

// A compartment line as drawn at the item font size: the sum of the
// advance widths of its characters, each the larger of the two common
// fallback faces' (a serif and a sans of the DejaVu family, what a viewer
// without the page's fonts shows), so a box sized by it holds the line in
// either; other scripts take the estimate of `text_width_class`.
[[nodiscard]] double compartment_line_width(std::string_view text);
// The line as it fits `max_width`: itself, or its longest prefix that fits
// with "…" after it.
[[nodiscard]] std::string fit_compartment_line(std::string_view text, double max_width);
// The space a compartment line keeps from each side of its box.
inline constexpr double kCompartmentLineInset = 8.0;

[[nodiscard]] double measure_node_width(const CompartmentsWire& compartments, const NodeDisclosure& disclosure);
[[nodiscard]] NodeHeaderLayout layout_node_header(const CompartmentsWire& compartments, double width,
                                                  const NodeDisclosure& disclosure);
[[nodiscard]] std::vector<SectionView> collect_node_sections(const CompartmentsWire& compartments);
[[nodiscard]] NodeSectionsLayout layout_node_sections(const CompartmentsWire& compartments, double width, double top,
                                                      double stroke_width);
[[nodiscard]] double measure_node_height(const CompartmentsWire& compartments, double width,
                                         const NodeDisclosure& disclosure);
// The header band: a rectangle inset by half the stroke with round top
// corners of radius max(0, min(r - s/2, inner width / 2, inner height)).
[[nodiscard]] std::string header_compartment_path(double width, double height, double radius, double stroke_width);

}  // namespace velmar::diagram
