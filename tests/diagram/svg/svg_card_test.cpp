// A test card drawn with the writer, checked as a viewer sees it: the XML
// parser, xmllint and rsvg-convert must take it, and no value may hold a
// non-finite number or a dangling reference. The card's PNG is kept beside
// the test program (diagram-svg-card/) for a person to look at.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "../../support/temp_dir.hpp"
#include "../support/svg_check.hpp"
#include "velmar/diagram/svg/svg_bounds.hpp"
#include "velmar/diagram/svg/svg_element.hpp"
#include "velmar/diagram/svg/svg_writer.hpp"

namespace velmar::diagram {
namespace {

namespace fs = std::filesystem;

// Binary mode writes the bytes exactly as the caller holds them, with no translation of line ends.
// The stream closes when the function returns, so the file is complete before a checker opens it.
void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// Places a label at x 0 and the sample at x 160, with a rectangle of the estimated width behind
// the sample. Rectangle and sample share their left edge, so a person looking at the PNG sees how
// far the estimate misses the drawn text. The sample is written three times, as an attribute
// value, as text and inside the title, so its characters pass through both attribute and text
// escaping.
SvgElement text_row(double y, const std::string& label, const std::string& sample) {
  // Must stay equal to the 16px style of the sample below, or the rectangle is measured for
  // another size. The rectangle starts at -16 and is 1.3 * 16 = 20.8 high, so it ends 4.8 below
  // the baseline, where descenders hang.
  constexpr double font_size = 16;
  const double width = estimate_text_width(sample, font_size);
  return new_svg_element("g")
      .with_svg_attribute("class", "card-row")
      .with_svg_attribute("transform", "translate(0," + format_svg_number(y) + ")")
      .with_svg_child(new_svg_element("rect")
                          .with_svg_number_attribute("x", 160)
                          .with_svg_number_attribute("y", -font_size)
                          .with_svg_number_attribute("width", width)
                          .with_svg_number_attribute("height", 1.3 * font_size)
                          .with_svg_style("fill", "#dbeafe"))
      .with_svg_child(new_svg_element("text")
                          .with_svg_number_attribute("x", 0)
                          .with_svg_number_attribute("y", 0)
                          .with_svg_style("font-size", "12px")
                          .with_svg_text(label))
      .with_svg_child(new_svg_element("text")
                          .with_svg_number_attribute("x", 160)
                          .with_svg_number_attribute("y", 0)
                          .with_svg_style("font-size", "16px")
                          .with_svg_style("font-family", "\"DejaVu Sans\", sans-serif")
                          .with_svg_attribute("data-name", sample)
                          .with_svg_text(sample))
      .with_svg_child(new_svg_element("title").with_svg_text(label + ": " + sample));
}

std::string draw_card() {
  // Each pair is a label and its sample. The explicit length 17 in the last row counts the NUL and
  // what follows it; without it the string would end after "nul". The same row goes on with
  // U+FFFE, U+FFFF and two bytes that are not valid UTF-8.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"narrow 0.45", "iiii llll tttt ||||"},
      {"wide 1.05", "MMMM WWWW mmmm @@%%"},
      {"capitals 0.78", "ABCDEFGHJKLNOP 0123456789"},
      {"other 0.7", "abcdeghk \xC3\xA9\xC3\xA0\xC3\xBC ~+-*"},
      {"East Asian 1.0", "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97 \xED\x95\x9C\xEA\xB8\x80"},
      {"escapes", "a & b < c > d \"e\" 'f' &lt; done"},
      {"backspace name", "fuel\bvalve"},
      {"forbidden", std::string("nul\0 vt\x0B ff\x0C us\x1F ", 17) + "\xEF\xBF\xBE\xEF\xBF\xBF bad\xFF\xC3 end"},
  };
  // The translate here has a space after its comma, while text_row writes one without, so the card
  // holds both spellings.
  SvgElement rows_group = new_svg_element("g").with_svg_attribute("transform", "translate(10, 30)");
  for (std::size_t i = 0; i < rows.size(); ++i) {
    // Rows are 28 apart, so the eighth lies at 7 * 28 = 196. With the group's own offset of 30 and
    // the 4.8 below the baseline it ends at 230.8, clear of the line drawn at 250.
    rows_group.with_svg_child(text_row(static_cast<double>(i) * 28.0, rows[i].first, rows[i].second));
  }
  // The circle's 0.1 + 0.2 and the line's -0.0 send two awkward numbers through the writer; they
  // should come out as 0.30000000000000004 and 0. The marker-end value names an id that is defined
  // only later, on the marker under the root.
  SvgElement content = new_svg_element("g")
                           .with_svg_attribute("class", "viz-root")
                           .with_svg_attribute("transform", "translate(20,20)")
                           .with_svg_child(new_svg_element("text")
                                               .with_svg_number_attribute("x", 0)
                                               .with_svg_number_attribute("y", 0)
                                               .with_svg_style("font-size", "14px")
                                               .with_svg_style("font-weight", "bold")
                                               .with_svg_text("velmar SVG test card: widths, escapes, translates"))
                           .with_svg_child(std::move(rows_group))
                           .with_svg_child(new_svg_element("circle")
                                               .with_svg_number_attribute("cx", 560)
                                               .with_svg_number_attribute("cy", 0.1 + 0.2)
                                               .with_svg_number_attribute("r", 8)
                                               .with_svg_style("fill", "#f59e0b"))
                           .with_svg_child(new_svg_element("line")
                                               .with_svg_number_attribute("x1", -0.0)
                                               .with_svg_number_attribute("y1", 250)
                                               .with_svg_number_attribute("x2", 560.5)
                                               .with_svg_number_attribute("y2", 250)
                                               .with_svg_attribute("marker-end", "url(#card-arrow)")
                                               .with_svg_style("stroke", "#374151"));
  SvgBounds bounds{0, 0, 0, 0};
  // Has to run before the root is built, because width, height and viewBox are computed from the
  // result, and before the content is moved into the root.
  measure_svg_bounds(content, 0, 0, 12, bounds);
  // Added on each side: the corner moves out by one margin and the size grows by two. Bounds from
  // 0 to 600 would give a viewBox starting at -16 with a width of 632. Width and height use the
  // same sums as the viewBox, so the drawing is not scaled.
  constexpr double margin = 16;
  // The xmlns attribute is what makes a standalone file SVG to a viewer; without it the elements
  // are plain XML. The aria-label carries markup characters to try the escaping of an attribute on
  // the root.
  SvgElement root = new_svg_element("svg")
                        .with_svg_attribute("class", "sysml-viz-svg")
                        .with_svg_attribute("role", "img")
                        .with_svg_attribute("aria-label", "test card <&>")
                        .with_svg_number_attribute("width", bounds.max_x - bounds.min_x + 2 * margin)
                        .with_svg_number_attribute("height", bounds.max_y - bounds.min_y + 2 * margin)
                        .with_svg_attribute("viewBox", format_svg_number(bounds.min_x - margin) + " " +
                                                           format_svg_number(bounds.min_y - margin) + " " +
                                                           format_svg_number(bounds.max_x - bounds.min_x + 2 * margin) +
                                                           " " + format_svg_number(bounds.max_y - bounds.min_y + 2 * margin))
                        .with_svg_extra_attribute("xmlns", "http://www.w3.org/2000/svg");
  // The id must match the url(#card-arrow) on the line, or the reference dangles. The reference
  // point 8,4 is the tip of the path, so the arrow's tip lands on the end of the line.
  root.with_svg_child(new_svg_element("defs").with_svg_child(
      new_svg_element("marker")
          .with_svg_attribute("id", "card-arrow")
          .with_svg_attribute("markerWidth", "8")
          .with_svg_attribute("markerHeight", "8")
          .with_svg_attribute("refX", "8")
          .with_svg_attribute("refY", "4")
          .with_svg_attribute("orient", "auto")
          .with_svg_child(new_svg_element("path").with_svg_attribute("d", "M0,0L8,4L0,8Z"))));
  // SVG paints in document order, so the white background has to be added before the content. It
  // starts at the viewBox corner, not at 0,0, because 100% covers only the size of the box and not
  // its offset.
  root.with_svg_child(new_svg_element("rect")
                          .with_svg_number_attribute("x", bounds.min_x - margin)
                          .with_svg_number_attribute("y", bounds.min_y - margin)
                          .with_svg_attribute("width", "100%")
                          .with_svg_attribute("height", "100%")
                          .with_svg_style("fill", "#ffffff"));
  root.with_svg_child(std::move(content));
  std::string out;
  write_svg_element(root, out);
  return out;
}

TEST(SvgCard, AViewerTakesTheCard) {
  const std::string card = draw_card();
  // What rsvg-convert would take but a viewer must not see: a raw control
  // character, a bare ampersand.
  EXPECT_EQ(card.find('\b'), std::string::npos);
  EXPECT_EQ(card.find('\0'), std::string::npos);
  // The lookahead finds an ampersand that does not begin one of the four named entities. A numeric
  // reference such as &#8; would fail here too.
  EXPECT_FALSE(std::regex_search(card, std::regex("&(?!amp;|lt;|gt;|quot;)")));
  // The sample already contains "&lt;", which must come out as "&amp;lt;" so that a viewer shows
  // those four characters and not a less-than sign. Apostrophes stay as they are.
  EXPECT_NE(card.find("a &amp; b &lt; c &gt; d &quot;e&quot; 'f' &amp;lt; done"), std::string::npos);
  // The three bytes are U+FFFD, which stands in for the backspace.
  EXPECT_NE(card.find("fuel\xEF\xBF\xBDvalve"), std::string::npos);

  // Beside the test program, whatever folder it runs from.
  const fs::path kept = fs::read_symlink("/proc/self/exe").parent_path() / "diagram-svg-card";
  // Succeeds when the folder is already there, so the test can run again in the same place.
  fs::create_directories(kept);
  const fs::path file = kept / "card.svg";
  write_file(file, card);
  EXPECT_EQ(testing::check_svg_files({file}, kept), "");
  EXPECT_TRUE(fs::exists(kept / "card.svg.png"));
}

// The checker finds what rsvg-convert lets through, and refuses what it
// refuses.
TEST(SvgCard, TheCheckerFindsFaults) {
  const testing::TempDir dir;
  // Left open on purpose: each case adds its own body and the closing tag.
  const std::string head = R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10">)";
  // Each pair is a file text and a phrase the report must contain. The third literal uses the
  // delimiter x because its text contains a parenthesis followed by a quote, which would end a
  // plain raw string. The backspace case is an ordinary literal, since a raw one would keep the
  // backslash and the letter.
  const std::pair<std::string, std::string> cases[] = {
      {head + R"(<rect x="NaN" width="1" height="1"></rect></svg>)", "holds no finite number"},
      {head + R"(<rect x="-inf" width="1" height="1"></rect></svg>)", "holds no finite number"},
      {head + R"x(<path d="M0,0L1,1" marker-end="url(#gone)"></path></svg>)x", "missing url(#gone)"},
      {head + "<text>a\bb</text></svg>", "does not parse"},
      {head + "<text>a & b</text></svg>", "does not parse"},
  };
  int index = 0;
  for (const auto& [text, fault] : cases) {
    const fs::path file = dir.path() / ("fault" + std::to_string(index++) + ".svg");
    write_file(file, text);
    EXPECT_NE(testing::check_svg_files({file}).find(fault), std::string::npos) << text;
  }
  const fs::path good = dir.path() / "good.svg";
  // A file without faults must give an empty report, or a checker that always complains would pass
  // the cases above. The class "info" begins with "inf", so it also shows that such a word is not
  // taken for a number.
  write_file(good, head + R"(<rect x="1" width="1" height="1" class="info"></rect></svg>)");
  EXPECT_EQ(testing::check_svg_files({good}), "");
}

}  // namespace
}  // namespace velmar::diagram
