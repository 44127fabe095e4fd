#pragma once

// An SVG element in memory: every renderer builds a tree of these and one
// writer (svg_writer.hpp) turns the finished tree into SVG text.
//
// An element owns its whole subtree; there are no parent links. Values are
// stored as plain text: escaping is the writer's. Attribute and style names
// stay unique when set through `set_svg_attribute` (a second setting
// replaces the value in the first one's place); extra attributes are
// appended without that check and written after the style attribute.
//
// Trees may be deep (a generated view can nest far): copying, comparing
// and destroying an element walk its subtree with an explicit stack, never
// by recursion.

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmar::diagram {

using SvgAttributeList = std::vector<std::pair<std::string, std::string>>;

// Replaces the value of the first entry named `name` in place, or appends
// (name, value). Names compare byte for byte.
void set_svg_attribute(SvgAttributeList& list, std::string_view name, std::string value);

// The extent of markup written before (see `prewritten_svg_markup`): each
// axis's least and greatest coordinate the bounds measure met, NaN where
// it met none.
struct SvgExtent {
  double min_x = std::numeric_limits<double>::quiet_NaN();
  double min_y = std::numeric_limits<double>::quiet_NaN();
  double max_x = std::numeric_limits<double>::quiet_NaN();
  double max_y = std::numeric_limits<double>::quiet_NaN();

  // Equal coordinate by coordinate, NaN equal to NaN.
  friend bool operator==(const SvgExtent& a, const SvgExtent& b);
};

class SvgElement {
 public:
  SvgElement() = default;
  explicit SvgElement(std::string tag_name) : tag(std::move(tag_name)) {}
  SvgElement(const SvgElement& other);
  SvgElement(SvgElement&& other) noexcept = default;
  SvgElement& operator=(const SvgElement& other);
  SvgElement& operator=(SvgElement&& other) noexcept;
  ~SvgElement();

  // The builder steps: each changes the element and hands it back, so a
  // renderer writes one chain from `new_svg_element` to the parent.
  SvgElement& with_svg_attribute(std::string_view name, std::string value) &;
  SvgElement&& with_svg_attribute(std::string_view name, std::string value) &&;
  // The value is written by `format_svg_number`.
  SvgElement& with_svg_number_attribute(std::string_view name, double value) &;
  SvgElement&& with_svg_number_attribute(std::string_view name, double value) &&;
  // "x" and "y", each by `format_svg_number`.
  SvgElement& with_svg_point(double x, double y) &;
  SvgElement&& with_svg_point(double x, double y) &&;
  // "x", "y", "width" and "height" in that order, each by `format_svg_number`.
  SvgElement& with_svg_box(double x, double y, double width, double height) &;
  SvgElement&& with_svg_box(double x, double y, double width, double height) &&;
  SvgElement& with_svg_style(std::string_view property, std::string value) &;
  SvgElement&& with_svg_style(std::string_view property, std::string value) &&;
  SvgElement& with_svg_extra_attribute(std::string name, std::string value) &;
  SvgElement&& with_svg_extra_attribute(std::string name, std::string value) &&;
  SvgElement& with_svg_text(std::string content) &;
  SvgElement&& with_svg_text(std::string content) &&;
  SvgElement& with_svg_child(SvgElement child) &;
  SvgElement&& with_svg_child(SvgElement child) &&;

  friend bool operator==(const SvgElement& a, const SvgElement& b);

  std::string tag;
  SvgAttributeList attributes;
  // Presentation properties, written together as one `style` attribute.
  SvgAttributeList styles;
  SvgAttributeList extra_attributes;
  // In painting order: later children are painted over earlier ones.
  std::vector<SvgElement> children;
  std::optional<std::string> text;
  // Markup written before only: its extent.
  std::optional<SvgExtent> extent;
};

[[nodiscard]] inline SvgElement new_svg_element(std::string tag) { return SvgElement(std::move(tag)); }

// Markup already written, which the writer appends as it is: an element
// without a tag whose text is the markup, and which the bounds measure
// takes as its extent (measured at the origin with font size 12, so such
// an element stands only where no ancestor has a transform or a font
// size). A wide layer writes its children one by one into one such
// element, so that each child's tree is let go as soon as it is made.
[[nodiscard]] inline SvgElement prewritten_svg_markup(std::string markup, SvgExtent extent) {
  SvgElement element;
  element.text = std::move(markup);
  element.extent = extent;
  return element;
}

// Inserts `child` directly before the first child one of whose "class"
// attribute entries holds `class_token` among its pieces split at Unicode
// white space; appends it when no child does. Returns the element.
SvgElement& insert_child_before_class(SvgElement& element, std::string_view class_token, SvgElement child);

}  // namespace velmar::diagram
