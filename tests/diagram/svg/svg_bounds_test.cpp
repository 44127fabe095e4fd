/*
 * Checks how the box around an SVG element is estimated without a renderer, from the width of a
 * character up to whole trees. Most tests build a small element, measure it from an inverted empty
 * box and compare the four sides with values worked out by hand. Measuring passes offsets and font
 * size down the tree and widens a box owned by the caller, so an element that adds nothing must
 * leave that box untouched. The last test builds the same layer twice, as child elements and as
 * markup, and requires equal text and equal boxes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "velmar/diagram/svg/svg_bounds.hpp"
#include "velmar/diagram/svg/svg_element.hpp"
#include "velmar/diagram/svg/svg_writer.hpp"

namespace velmar::diagram {
namespace {

// Minimum above maximum, so the first coordinate met replaces both sides of its axis. An axis on
// which nothing is met keeps these values.
constexpr SvgBounds kEmpty{1e9, 1e9, -1e9, -1e9};

// Starts at offset (0, 0), so the result is in the element's own coordinates; the font size is
// what texts use until an element sets its own.
SvgBounds measured(const SvgElement& element, double font_size = 12) {
  SvgBounds bounds = kEmpty;
  measure_svg_bounds(element, 0, 0, font_size, bounds);
  return bounds;
}

// The tolerance absorbs rounding from sizes such as 40 / 4.2, which have no exact binary value.
void expect_bounds(const SvgBounds& got, const SvgBounds& want, const std::string& what) {
  EXPECT_NEAR(got.min_x, want.min_x, 1e-9) << what;
  EXPECT_NEAR(got.min_y, want.min_y, 1e-9) << what;
  EXPECT_NEAR(got.max_x, want.max_x, 1e-9) << what;
  EXPECT_NEAR(got.max_y, want.max_y, 1e-9) << what;
}

SvgElement rect(double x, double y, double w, double h) {
  return new_svg_element("rect")
      .with_svg_number_attribute("x", x)
      .with_svg_number_attribute("y", y)
      .with_svg_number_attribute("width", w)
      .with_svg_number_attribute("height", h);
}

// Widths are sums of em classes times the font size: "Wi" is 1.05 + 0.45 = 1.5 em, so 15 at size
// 10, and "ab" is 2 * 0.7 = 1.4 em, so 14.
TEST(SvgBounds, TextWidthClasses) {
  EXPECT_DOUBLE_EQ(estimate_text_width("Wi", 10), 15.0);
  EXPECT_DOUBLE_EQ(estimate_text_width("ab", 10), 14.0);
  // Three UTF-8 bytes but one character of 1 em; counting bytes would give a far larger width.
  EXPECT_DOUBLE_EQ(estimate_text_width("\xE4\xB8\xAD", 10), 10.0);  // 中
  EXPECT_DOUBLE_EQ(estimate_text_width("", 10), 0.0);
  // Neighbouring code points pin the edges of the wide ranges: 0x115F is wide and 0x1160 is not,
  // and likewise 0x3FFFD and 0x3FFFE.
  const std::pair<char32_t, double> classes[] = {
      {U' ', 0.45}, {U'I', 0.45}, {U'|', 0.45}, {U'M', 1.05}, {U'@', 1.05}, {0x2014, 1.05}, {0x153, 1.05},
      {U'A', 0.78}, {U'Z', 0.78}, {U'0', 0.78}, {U'a', 0.7},  {U'~', 0.7},   {0xE9, 0.7},   {0x1100, 1.0},
      {0x115F, 1.0}, {0x1160, 0.7}, {0xAC00, 1.0}, {0x1F600, 1.0}, {0x3FFFD, 1.0}, {0x3FFFE, 0.7}, {0x0301, 0.7},
  };
  for (const auto& [c, width] : classes) EXPECT_DOUBLE_EQ(text_width_class(c), width) << static_cast<unsigned>(c);
}

TEST(SvgBounds, TranslatesAccumulateAndOtherTransformsAreIgnored) {
  // Each transform moves a 5 by 5 square at the origin. Parts that are no number are skipped, so
  // in "10,x,20" the 20 becomes y, while "2e1px" is dropped and leaves y at 0. The word translate
  // must come first: a leading space makes the whole transform count for nothing.
  const std::pair<const char*, SvgBounds> transforms[] = {
      {"translate(10,20)", {10, 20, 15, 25}},
      {"translate(10 20)", {10, 20, 15, 25}},
      {"translate( 10 , 20 )", {10, 20, 15, 25}},
      {"translate(10)", {10, 0, 15, 5}},
      {"translate(10,x,20)", {10, 20, 15, 25}},
      {"translate(1e1,2e1px)", {10, 0, 15, 5}},
      {" translate(10,20)", {0, 0, 5, 5}},
      {"rotate(45)", {0, 0, 5, 5}},
      {"translate()", {0, 0, 5, 5}},
  };
  for (const auto& [transform, want] : transforms) {
    expect_bounds(measured(new_svg_element("g").with_svg_attribute("transform", transform).with_svg_child(rect(0, 0, 5, 5))),
                  want, transform);
  }
  const SvgElement nested = new_svg_element("g")
                                .with_svg_attribute("transform", "translate(10,20)")
                                .with_svg_child(new_svg_element("g")
                                                    .with_svg_attribute("transform", "translate(5,5)")
                                                    .with_svg_child(rect(0, 0, 1, 1)));
  // The offsets add up on the way down: 10 + 5 and 20 + 5 put the unit square at (15, 25).
  expect_bounds(measured(nested), {15, 25, 16, 26}, "nested");
  // A transform among the styles wins over one among the attributes.
  const SvgElement styled = new_svg_element("g")
                                .with_svg_attribute("transform", "translate(100,100)")
                                .with_svg_style("transform", "translate(1,1)")
                                .with_svg_child(rect(0, 0, 1, 1));
  expect_bounds(measured(styled), {1, 1, 2, 2}, "styled");
}

TEST(SvgBounds, ShapesAndTexts) {
  // The centre at 10 and the radius of 5 give 5 to 15 on both axes; repeated "px" endings are all
  // stripped.
  expect_bounds(measured(new_svg_element("circle")
                             .with_svg_attribute("cx", "10")
                             .with_svg_attribute("cy", "10px")
                             .with_svg_attribute("r", "5pxpx")),
                {5, 5, 15, 15}, "circle");
  // Each coordinate is judged by itself: the NaN y1 is left out, yet x1 = 10 of the same end still
  // widens the box. With only y2 left, both y sides are 7.
  expect_bounds(measured(new_svg_element("line")
                             .with_svg_attribute("x1", "10")
                             .with_svg_attribute("y1", "NaN")
                             .with_svg_attribute("x2", "2")
                             .with_svg_attribute("y2", "7")),
                {2, 7, 10, 7}, "line with a NaN end");

  // A text of measured width 40 at font size 12 (the em widths of "mmmm"
  // add up to 4.2, so the font size is chosen to give 40 exactly).
  const double fs = 40.0 / 4.2;
  // A null argument leaves the attribute out, which is how the defaults are tested. The expected
  // boxes reach one font size above the baseline and 0.3 of it below.
  const auto text = [](const char* anchor, const char* dy) {
    SvgElement element = new_svg_element("text").with_svg_attribute("x", "100").with_svg_attribute("y", "50");
    if (anchor != nullptr) element.with_svg_attribute("text-anchor", anchor);
    if (dy != nullptr) element.with_svg_attribute("dy", dy);
    return std::move(element.with_svg_text("mmmm"));
  };
  // The width of 40 is split around x = 100, giving 80 to 120; "end" puts all of it to the left
  // and "start" all of it to the right.
  expect_bounds(measured(text("middle", nullptr), fs), {80, 50 - fs, 120, 50 + 0.3 * fs}, "middle");
  expect_bounds(measured(text("end", nullptr), fs), {60, 50 - fs, 100, 50 + 0.3 * fs}, "end");
  expect_bounds(measured(text("start", nullptr), fs), {100, 50 - fs, 140, 50 + 0.3 * fs}, "start");
  // An em offset scales with the font size: 0.35 * 9.52 moves the baseline down by about 3.33,
  // while a plain 4 moves it by 4. An "em" without a number moves nothing.
  expect_bounds(measured(text(nullptr, "0.35em"), fs), {100, 50 + 0.35 * fs - fs, 140, 50 + 0.35 * fs + 0.3 * fs},
                "dy in em");
  expect_bounds(measured(text(nullptr, "4"), fs), {100, 54 - fs, 140, 54 + 0.3 * fs}, "dy 4");
  expect_bounds(measured(text(nullptr, "em"), fs), {100, 50 - fs, 140, 50 + 0.3 * fs}, "dy em alone");

  // The font size is inherited; "14px" counts as 14, "2em" leaves it.
  const auto sized = [](const char* size) {
    // The size is set on the group and the text has none, so the result shows inheritance. At 14
    // the text "ab" is 1.4 * 14 = 19.6 wide and reaches from -14 to 4.2.
    return new_svg_element("g").with_svg_style("font-size", size).with_svg_child(
        new_svg_element("text").with_svg_text("ab"));
  };
  expect_bounds(measured(sized("14px")), {0, -14, 1.4 * 14, 0.3 * 14}, "14px");
  expect_bounds(measured(sized("2em")), {0, -12, 1.4 * 12, 0.3 * 12}, "2em");

  // Elements that add nothing leave the caller's box as it was.
  EXPECT_EQ(measured(new_svg_element("text")), kEmpty);
  // Path data is not measured: this path spans 100 by 100 and still adds nothing.
  EXPECT_EQ(measured(new_svg_element("path").with_svg_attribute("d", "M0,0L100,100")), kEmpty);
  EXPECT_EQ(measured(new_svg_element("polygon")), kEmpty);
}

// The whole string has to be a number, apart from trailing "px"; blanks on either side, other
// units and hexadecimal give an empty result. Numbers out of range are still accepted: 1e400
// becomes infinity and 1e-400 becomes 0.
TEST(SvgBounds, LengthRule) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"12", 12.0},      {"12px", 12.0},    {"12pxpx", 12.0},  {"-1.5", -1.5},  {"+2", 2.0},
      {".5", 0.5},       {"5.", 5.0},       {"1e3", 1000.0},   {"1E-1", 0.1},   {"1e400", HUGE_VAL},
      {"1e-400", 0.0},   {" 12", {}},       {"12 ", {}},       {"", {}},        {".", {}},
      {"e5", {}},        {"1e", {}},        {"12em", {}},      {"0x10", {}},    {"px", {}},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(read_svg_length(text), value) << text;
  // The words for infinity and NaN are read as values and not refused, so callers must expect
  // lengths that are not finite. NaN can't go in the table above because it never equals itself.
  EXPECT_TRUE(std::isinf(*read_svg_length("inf")));
  EXPECT_TRUE(std::isinf(*read_svg_length("-inf")));
  EXPECT_TRUE(std::isnan(*read_svg_length("NaN")));
}

// A layer whose children are written one by one into markup writes the
// same text and measures the same box as the layer holding the children:
// shapes below translates, texts with their font sizes, a rectangle of
// negative width, coordinates that are not finite, an axis where nothing
// is met, and children that hold nothing to measure.
TEST(SvgBounds, MarkupWrittenChildByChildIsWrittenAndMeasuredAsTheChildren) {
  // A function and not a constant, because each case moves elements out of its list and needs a
  // fresh one. The cases below pick children by position, so their order here matters.
  const auto children = [] {
    std::vector<SvgElement> list;
    list.push_back(new_svg_element("g")
                       .with_svg_attribute("transform", "translate(10.5,-3)")
                       .with_svg_child(rect(0, 0, 40, 20))
                       .with_svg_child(new_svg_element("text")
                                           .with_svg_style("font-size", "9px")
                                           .with_svg_attribute("text-anchor", "middle")
                                           .with_svg_number_attribute("x", 4)
                                           .with_svg_text("Engine & <wheel>")));
    // The far edge lies at -5 - 30 = -35, to the left of x.
    list.push_back(rect(-5, 7, -30, 2));
    list.push_back(new_svg_element("line")
                       .with_svg_number_attribute("x1", std::numeric_limits<double>::infinity())
                       .with_svg_attribute("y1", "NaN")
                       .with_svg_number_attribute("x2", 3));
    list.push_back(new_svg_element("path").with_svg_attribute("d", "M0,0 L100,100"));
    list.push_back(new_svg_element("g").with_svg_attribute("transform", "rotate(45)").with_svg_child(rect(1, 2, 3, 4)));
    return list;
  };
  // Names a run of children: from 1 with count 1 takes only the rectangle of negative width, and
  // count 0 leaves the layer empty.
  struct Case {
    const char* name;
    std::size_t from;
    std::size_t count;
  };
  for (const Case& c : {Case{"all", 0, 5}, Case{"a negative width", 1, 1}, Case{"NaN on one axis", 2, 1},
                        Case{"nothing to measure", 3, 1}, Case{"no child", 0, 0}}) {
    SvgElement held = new_svg_element("g").with_svg_attribute("class", "layer");
    // Copied before any child is added, so both layers start with just the class attribute.
    SvgElement written = held;
    SvgMarkupBuilder markup;
    std::vector<SvgElement> list = children();
    for (std::size_t i = c.from; i < c.from + c.count; ++i) {
      // The copy has to come before the move: the other way round, the held layer would receive an
      // element already emptied.
      held.with_svg_child(list[i]);
      markup.append(std::move(list[i]));
    }
    written.with_svg_child(markup.finish());
    // The sibling rectangle makes sure the layer is measured into a box that already holds
    // something.
    const SvgElement root_held = new_svg_element("svg").with_svg_child(rect(2, 2, 1, 1)).with_svg_child(held);
    const SvgElement root_written = new_svg_element("svg").with_svg_child(rect(2, 2, 1, 1)).with_svg_child(written);
    std::string text_held;
    std::string text_written;
    write_svg_element(root_held, text_held);
    write_svg_element(root_written, text_written);
    EXPECT_EQ(text_written, text_held) << c.name;
    // The zero box shows that measuring widens the box it is given and does not replace it; the
    // inverted box shows which sides were never met.
    for (const SvgBounds start : {kEmpty, SvgBounds{0, 0, 0, 0}}) {
      SvgBounds from_held = start;
      SvgBounds from_written = start;
      measure_svg_bounds(root_held, 0, 0, 12, from_held);
      measure_svg_bounds(root_written, 0, 0, 12, from_written);
      EXPECT_EQ(from_written, from_held) << c.name;
    }
    // An element that holds markup must also survive copying and still compare equal to its
    // source.
    EXPECT_EQ(SvgElement(root_written), root_written) << c.name;
  }
}

}  // namespace
}  // namespace velmar::diagram
