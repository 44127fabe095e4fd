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
};

[[nodiscard]] inline SvgElement new_svg_element(std::string tag) { return SvgElement(std::move(tag)); }

// Inserts `child` directly before the first child one of whose "class"
// attribute entries holds `class_token` among its pieces split at Unicode
// white space; appends it when no child does. Returns the element.
SvgElement& insert_child_before_class(SvgElement& element, std::string_view class_token, SvgElement child);

}  // namespace velmar::diagram
