/*
 * Pins down the exact text that SvgElement trees turn into, and the helpers that feed it. Trees
 * are built with chained with_svg_ calls and compared as whole strings, while escaping, number
 * format and child insertion are also called directly. The writer takes a tree either by const
 * reference, which leaves it usable, or as an rvalue, which empties it; both ways must give the
 * same text. The later tests turn to scale: a very deep tree on a small stack, and one wide tree
 * written by eight threads at once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "../../support/stack_thread.hpp"
#include "velmar/diagram/svg/svg_bounds.hpp"
#include "velmar/diagram/svg/svg_element.hpp"
#include "velmar/diagram/svg/svg_writer.hpp"

namespace velmar::diagram {
namespace {

std::string written(const SvgElement& element) {
  std::string out;
  write_svg_element(element, out);
  return out;
}

TEST(SvgWriter, ElementsAttributesStylesAndText) {
  EXPECT_EQ(written(new_svg_element("g")), "<g></g>");

  // Setting an attribute or a style again replaces the value but keeps its first place, so x="3"
  // still precedes y and fill still precedes stroke. Extra attributes are not merged, and data-a
  // appears twice. The width is set last of all and yet written before the style, because the
  // output runs plain attributes, joined styles, extra attributes.
  SvgElement rect = new_svg_element("rect")
                        .with_svg_attribute("x", "1")
                        .with_svg_attribute("y", "2")
                        .with_svg_attribute("x", "3")
                        .with_svg_style("fill", "none")
                        .with_svg_style("stroke", "black")
                        .with_svg_style("fill", "red")
                        .with_svg_extra_attribute("data-a", "1")
                        .with_svg_extra_attribute("data-a", "2")
                        .with_svg_number_attribute("width", 12.5);
  EXPECT_EQ(written(rect), R"(<rect x="3" y="2" width="12.5" style="fill: red; stroke: black;" data-a="1" data-a="2"></rect>)");

  // Text comes before the children; a "style" attribute of its own is
  // written at its own place, beside the joined styles.
  SvgElement group = new_svg_element("g")
                         .with_svg_attribute("style", "opacity: 1")
                         .with_svg_style("fill", "a\"b")
                         .with_svg_text("t<1>")
                         .with_svg_child(new_svg_element("title").with_svg_text("x & y"))
                         .with_svg_child(new_svg_element("desc"));
  EXPECT_EQ(written(group),
            R"(<g style="opacity: 1" style="fill: a&quot;b;">t&lt;1&gt;<title>x &amp; y</title><desc></desc></g>)");
}

TEST(SvgWriter, EscapesMarkupAndWhatXmlForbids) {
  const std::string replacement = "\xEF\xBF\xBD";
  // Tab, line feed and carriage return are the control characters below a space that XML 1.0
  // allows, so they stay. Broken UTF-8 gives one replacement for a sequence that began well and
  // was cut off, as in E2 82, but one for each byte when the second byte already rules the
  // sequence out, as in ED A0 80. The literal "a\xFF" "b" is split because the hex escape would
  // otherwise swallow the b.
  const std::pair<std::string, std::string> cases[] = {
      {"a & b < c > d \"e\" 'f'", "a &amp; b &lt; c &gt; d &quot;e&quot; 'f'"},
      {"&lt;", "&amp;lt;"},
      {"tab\tline\nreturn\r", "tab\tline\nreturn\r"},
      {std::string("nul\0end", 7), "nul" + replacement + "end"},
      {"fuel\bvalve", "fuel" + replacement + "valve"},
      {"\x01\x08\x0B\x0C\x0E\x1F", replacement + replacement + replacement + replacement + replacement + replacement},
      {"del\x7F", "del\x7F"},
      {"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80"},
      {"\xEF\xBF\xBE\xEF\xBF\xBF", replacement + replacement},  // U+FFFE, U+FFFF
      {"\xEF\xBF\xBD", replacement},                            // U+FFFD stays
      {"\xEF\xBF\xBC", "\xEF\xBF\xBC"},                          // U+FFFC is allowed
      {"a\xFF" "b", "a" + replacement + "b"},
      {"\xE2\x82", replacement},                                 // cut off
      {"\xE2\x82" "x", replacement + "x"},
      {"\xED\xA0\x80", replacement + replacement + replacement},  // a surrogate
      {"\xC0\xAF", replacement + replacement},                   // overlong
      {"\xF4\x90\x80\x80", replacement + replacement + replacement + replacement},
  };
  for (const auto& [text, escaped] : cases) EXPECT_EQ(escape_svg_text(text), escaped) << text;
}

TEST(SvgWriter, NumberFormat) {
  // Numbers are written with the digits needed to read back the same double and without an
  // exponent, even for 1e-7 and 1e21. Minus zero loses its sign. Rows on both sides of 1e15 guard
  // the step from 15 digits to 16. Non-finite values come back as words and not as an error, so a
  // caller has to keep them out of a drawing.
  const std::pair<double, const char*> cases[] = {
      {3.0, "3"},
      {-12.0, "-12"},
      {0.0, "0"},
      {-0.0, "0"},
      {100.0, "100"},
      {-0.5, "-0.5"},
      {2.5, "2.5"},
      {0.75, "0.75"},
      {7.0200000000000005, "7.0200000000000005"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-7, "0.0000001"},
      {999999999999999.0, "999999999999999"},
      {-999999999999999.0, "-999999999999999"},
      {999999999999999.5, "999999999999999.5"},
      {1e15, "1000000000000000"},
      {1e21, "1000000000000000000000"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& [number, text] : cases) EXPECT_EQ(format_svg_number(number), text) << text;
}

TEST(SvgWriter, InsertChildBeforeClass) {
  const auto tagged = [](const char* tag, const char* classes) {
    return new_svg_element(tag).with_svg_attribute("class", classes);
  };
  // Each tag is a single letter, so the joined string shows the order of the children.
  const auto order = [](const SvgElement& parent) {
    std::string tags;
    for (const SvgElement& child : parent.children) tags += child.tag;
    return tags;
  };
  SvgElement parent = new_svg_element("g")
                          .with_svg_child(tagged("a", "ab"))
                          .with_svg_child(tagged("b", "x\xE2\x80\x83" "b"))  // split at an em space
                          .with_svg_child(tagged("c", "b"));
  // The name must match a whole word of the class list: "ab" does not count, and the em space
  // splits "x" from "b". The new child goes before the first match only, which gives a, n, b, c
  // although c matches as well.
  insert_child_before_class(parent, "b", new_svg_element("n"));
  EXPECT_EQ(order(parent), "anbc");
  // When no child has the class, the new one is appended at the end.
  insert_child_before_class(parent, "zz", new_svg_element("z"));
  EXPECT_EQ(order(parent), "anbcz");
  // Only "class" attributes count, not styles or extra attributes.
  SvgElement styled = new_svg_element("g").with_svg_child(new_svg_element("s").with_svg_extra_attribute("class", "b"));
  insert_child_before_class(styled, "b", new_svg_element("n"));
  EXPECT_EQ(order(styled), "sn");
}

// A tree nested 100,000 deep on a 2 MiB stack: built, copied, compared,
// written, measured and destroyed without recursion.
TEST(SvgWriter, DeepTreesNeedNoRecursion) {
  // 2 << 20 is 2,097,152 bytes, about 20 for each of the 100,000 levels, so a walk that called
  // itself once per level could not fit.
  testing::run_on_thread_with_stack(2 << 20, [] {
    constexpr std::size_t depth = 100000;
    SvgElement tree = new_svg_element("rect").with_svg_number_attribute("width", 3).with_svg_number_attribute("height", 4);
    for (std::size_t i = 0; i < depth; ++i) {
      // Each round wraps the tree so far in a new group. Moving it in keeps a round cheap; a copy
      // would duplicate the whole tree every time.
      tree = new_svg_element("g").with_svg_attribute("transform", "translate(1,2)").with_svg_child(std::move(tree));
    }
    const SvgElement copy = tree;
    EXPECT_TRUE(copy == tree);
    std::string out;
    write_svg_element(copy, out);
    // Each group adds 34 bytes and the rectangle has 34 as well, so the text is 3,400,034 bytes
    // long.
    EXPECT_EQ(out.size(), depth * std::string(R"x(<g transform="translate(1,2)"></g>)x").size() +
                              std::string(R"(<rect width="3" height="4"></rect>)").size());
    SvgBounds bounds{1e9, 1e9, -1e9, -1e9};
    measure_svg_bounds(copy, 0, 0, 12, bounds);
    // The rectangle has no x or y and starts at 0,0; every level shifts it by 1,2. It therefore
    // spans 100000,200000 to 100003,200004.
    EXPECT_EQ(bounds, (SvgBounds{1.0 * depth, 2.0 * depth, 1.0 * depth + 3, 2.0 * depth + 4}));
    // Written while it is let go: the same text, the element left
    // without children.
    std::string taken;
    write_svg_element(std::move(tree), taken);
    EXPECT_EQ(taken, out);
    EXPECT_TRUE(tree.children.empty());
    // Assigning over a deep tree tears the old one down by the same walk.
    tree = copy;
    tree = new_svg_element("g");
    EXPECT_FALSE(copy == tree);
  });
}

TEST(SvgWriter, OutputIsTheSameOnEveryRunAndThread) {
  SvgElement root = new_svg_element("svg");
  for (int i = 0; i < 2000; ++i) {
    root.with_svg_child(new_svg_element("g")
                            .with_svg_attribute("class", "node n" + std::to_string(i))
                            .with_svg_number_attribute("x", i * 0.1)
                            .with_svg_child(new_svg_element("text").with_svg_text("n<" + std::to_string(i) + ">")));
  }
  const std::string first = written(root);
  for (int run = 0; run < 20; ++run) EXPECT_EQ(written(root), first);
  {
    // The rvalue writer empties what it is given, so it gets a copy; the threads below still need
    // the root.
    SvgElement taken = root;
    std::string out;
    write_svg_element(std::move(taken), out);
    EXPECT_EQ(out, first);
  }
  std::vector<std::string> outputs(8);
  std::vector<std::thread> threads;
  // The vector has its full size before the first thread starts, so the captured references stay
  // valid. Each thread writes only its own string, and the root is only read.
  for (auto& output : outputs) threads.emplace_back([&root, &output] { output = written(root); });
  for (auto& thread : threads) thread.join();
  for (const auto& output : outputs) EXPECT_EQ(output, first);
}

}  // namespace
}  // namespace velmar::diagram
