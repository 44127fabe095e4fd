#pragma once

// Text measures and the extent of an element tree, without font metrics.
//
// `estimate_text_width` adds up a width in em per character (Unicode
// scalar value) and multiplies the sum by the font size: 0.45 for narrow
// characters (space ! " ' ( ) , . : ; I [ ] ` f i j l r t |), 1.05 for wide
// ones (% @ M W m w Æ æ Œ œ and the em dash), 0.78 for the other capitals
// A to Z and the digits, 1.0 for East Asian wide characters (the ranges of
// `kWideTextRanges`), 0.7 for every other character.
//
// `measure_svg_bounds` widens a box so that it covers every "rect",
// "circle", "line" and "text" (with text content) of a tree, following
// "translate(...)" transforms and inherited font sizes. A property is
// looked up in the styles, then in the attributes; a number is its value
// with every trailing "px" removed, read as a decimal number (the texts
// "NaN" and "inf" read too), 0 when missing or unreadable. A text spans
// from one font size above its baseline to three tenths of it below, and
// is shifted by its "text-anchor" ("middle" by half its width, "end" by
// all of it); "dy" may be given in em. Other transforms (a rotation, a
// scaling, a value with a leading blank) are ignored: the element is
// measured as if it had none. A not-a-number candidate leaves the box as
// it is. Markup written before counts as its extent. The tree is walked
// with an explicit stack.

#include <optional>
#include <string>
#include <string_view>

#include "velmar/diagram/svg/svg_element.hpp"

namespace velmar::diagram {

struct SvgBounds {
  double min_x = 0.0;
  double min_y = 0.0;
  double max_x = 0.0;
  double max_y = 0.0;

  friend bool operator==(const SvgBounds&, const SvgBounds&) = default;
};

// The em width of one character.
[[nodiscard]] double text_width_class(char32_t code_point) noexcept;
[[nodiscard]] double estimate_text_width(std::string_view text, double font_size) noexcept;

void measure_svg_bounds(const SvgElement& element, double offset_x, double offset_y, double font_size,
                        SvgBounds& bounds);

// Children written one by one into one piece of markup
// (`prewritten_svg_markup`), each measured as it is written.
class SvgMarkupBuilder {
 public:
  // Writes the element and lets it go.
  void append(SvgElement&& element);
  [[nodiscard]] bool empty() const { return markup_.empty(); }
  // The markup with its extent; the builder is left empty.
  [[nodiscard]] SvgElement finish();

 private:
  std::string markup_;
  SvgExtent extent_;
};

// The number rule of `measure_svg_bounds`: trailing "px" removed, then a
// decimal number (optional sign, digits with an optional point, an optional
// exponent; "inf", "infinity" and "NaN" in any case); nothing otherwise.
[[nodiscard]] std::optional<double> read_svg_length(std::string_view value) noexcept;
// The same without removing "px".
[[nodiscard]] std::optional<double> read_svg_float(std::string_view value) noexcept;

}  // namespace velmar::diagram
