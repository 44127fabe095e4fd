// The box of a general-view node: name wrapping, width, header and section
// geometry, the header band, and the disclosure state they read.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../view/view_test_support.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/diagram/view/compartments.hpp"
#include "velmar/diagram/node/keywords.hpp"
#include "velmar/diagram/node/node_metrics.hpp"

namespace velmar::diagram {
namespace {

using view_testing::parse;

// Pins exact numbers for a node's box, starting from the bare record built here, which the
// geometry tests extend. Width is measured first and handed on to the header and section layouts;
// the fixed cases use 120, the width a one-letter name gets. The header height, 39 for one name
// line, is where the sections begin. The last test sends generated records down the same path and
// checks bounds instead of exact values.
CompartmentsWire named(std::string name) {
  CompartmentsWire c;
  c.header = {"PartUsage", std::move(name)};
  return c;
}

TEST(NodeMetrics, WrapsNames) {
  using Lines = std::vector<std::string>;
  // "Main Engine" has exactly 11 characters, yet a limit of 11 splits it and 12 does not, which
  // agrees with a limit that also counts the space after a line's last word. What is left for the
  // second line is cut at a word and given an ellipsis.
  EXPECT_EQ(wrap_label_lines("Main Engine Controller", 11), (Lines{"Main", "Engine…"}));
  EXPECT_EQ(wrap_label_lines("Main Engine Controller", 12), (Lines{"Main Engine", "Controller"}));
  // Without spaces the break falls before a capital letter. At 10 the second line keeps nine
  // characters plus the ellipsis, which counts towards the limit; at 16 "DistributionUnit" fits
  // exactly.
  EXPECT_EQ(wrap_label_lines("PowerDistributionUnit", 10), (Lines{"Power", "Distribut…"}));
  EXPECT_EQ(wrap_label_lines("PowerDistributionUnit", 16), (Lines{"Power", "DistributionUnit"}));
  EXPECT_EQ(wrap_label_lines("abcdef", 6), (Lines{"abcdef"}));
  // Blank text still gives one empty line, so a caller can count on at least one name line.
  EXPECT_EQ(wrap_label_lines(" \t ", 6), (Lines{""}));
  EXPECT_EQ(wrap_label_lines("Supercalifragilistic", 8), (Lines{"Superca…"}));
  EXPECT_EQ(wrap_label_lines("a b c d e f", 1), (Lines{"a", "…"}));
  EXPECT_EQ(wrap_label_lines("one two three four", 8), (Lines{"one two", "three…"}));
  // The chosen width is the smallest that shows the name uncut in two lines: 11 cuts this name and
  // 12 does not.
  EXPECT_EQ(choose_name_wrap_width("Main Engine Controller"), 12u);
  EXPECT_EQ(choose_name_wrap_width("PowerDistributionUnit"), 16u);
  EXPECT_EQ(choose_name_wrap_width(""), 7u);  // "Unnamed" does not break
}

TEST(NodeMetrics, WidthsClampAndReserve) {
  EXPECT_EQ(measure_node_width(named("A"), {}), 120);
  CompartmentsWire wide = named("A");
  wide.attributes.push_back({std::string(200, 'w'), std::nullopt});
  EXPECT_EQ(measure_node_width(wide, {}), 320);
  // A ninth item and a collapsed section's items are not measured.
  CompartmentsWire hidden = named("A");
  for (int i = 0; i < 8; ++i) hidden.parts.push_back({"p", std::nullopt});
  hidden.parts.push_back({std::string(60, 'w'), std::nullopt});
  hidden.collapsible_sections.push_back({"k", "K", {{std::string(60, 'w'), std::nullopt}}, true});
  EXPECT_EQ(measure_node_width(hidden, {}), 120);
  // With a toggle the inset is 29: the toggle starts at 3, is 24 wide and leaves 2 free. Without
  // toggle and count it falls to 8.
  EXPECT_EQ(node_side_inset({std::nullopt, 12345}), 45);
  EXPECT_EQ(node_side_inset({std::nullopt, 0}), 8);
  EXPECT_EQ(node_side_inset({"expanded", 0}), 29);
}

TEST(NodeMetrics, HeaderAndSections) {
  CompartmentsWire c = named("Wheel");
  NodeHeaderLayout h = layout_node_header(c, 120, {});
  EXPECT_EQ(h.name_capacity, 15u);
  EXPECT_EQ(h.typing_capacity, 20u);
  EXPECT_EQ(h.header_height, 39);
  EXPECT_FALSE(h.toggle_target || h.badge);
  c.typed_by_name = "T";
  EXPECT_EQ(layout_node_header(c, 120, {}).header_height, 51);
  c.header.name = "Very Long Wheel Name";
  h = layout_node_header(c, 120, {"collapsed", 3});
  // 65 is the one-line height 39, plus 12 for the typing line, plus 14 for the second name line;
  // the name baselines 28 and 42 are the same 14 apart.
  EXPECT_EQ(h.header_height, 65);
  EXPECT_EQ(h.name_baselines, (std::vector<double>{28, 42}));
  EXPECT_EQ(h.typing_baseline, 55);
  // Toggle and badge are centred on the header's height: 20.5 + 12 and 25 + 7.5 both give 32.5,
  // half of 65.
  EXPECT_EQ(h.toggle_target, (NodeRect{3, 20.5, 24, 24}));
  EXPECT_EQ(h.badge->box, (NodeRect{120 - 3 - 18, 25, 18, 15}));
  EXPECT_EQ(read_node_disclosure(build_attribute_map(parse(R"({"disclosure":"Collapsed"})"))), NodeDisclosure{});
  EXPECT_EQ(layout_node_header(named("x"), 120, read_node_disclosure(build_attribute_map(parse(
                                                     R"({"disclosure":"Collapsed"})"))))
                .toggle_target,
            std::nullopt);
  // States match by exact text and counts must be non-negative integers. Anything else reads as
  // the default disclosure instead of failing.
  for (const char* json : {R"({"disclosure":" expanded","hiddenRelationshipCount":3.0})",
                           R"({"disclosure":true,"hiddenRelationshipCount":"3"})",
                           R"({"hiddenRelationshipCount":-3})"}) {
    EXPECT_EQ(read_node_disclosure(build_attribute_map(parse(json))), NodeDisclosure{}) << json;
  }
  EXPECT_EQ(read_node_disclosure(build_attribute_map(parse(R"({"disclosure":"expanded","hiddenRelationshipCount":3})"))),
            (NodeDisclosure{"expanded", 3}));

  EXPECT_EQ(measure_node_height(named("x"), 120, {}), 39);
  CompartmentsWire s = named("x");
  for (int i = 0; i < 10; ++i) s.attributes.push_back({"a" + std::to_string(i), std::nullopt});
  s.collapsible_sections.push_back({"imports", "Imports", s.attributes, true});
  s.collapsible_sections.push_back({"empty", "Empty", {}, false});
  const NodeSectionsLayout rows = layout_node_sections(s, 120, 39, 2);
  // The section without items gets no row, so two of the three sections remain.
  ASSERT_EQ(rows.rows.size(), 2u);
  EXPECT_EQ(rows.rows[0].visible_items.size(), 8u);
  EXPECT_EQ(rows.rows[0].hidden_count, 2u);
  EXPECT_EQ(rows.rows[0].overflow_baseline, 39 + 28 + 96);
  EXPECT_EQ(rows.rows[0].item_baselines.front(), 39 + 28);
  // The 96 is eight item rows of 12 each; the overflow line for the two hidden items takes another
  // 12.
  EXPECT_EQ(rows.rows[1].top, 39 + 96 + 19 + 12 + 4);
  EXPECT_EQ(rows.rows[1].item_count, 10u);
  // A collapsed section still reports its ten items but no hidden ones, since the hidden count
  // belongs to the overflow line of an open section.
  EXPECT_EQ(rows.rows[1].hidden_count, 0u);
  EXPECT_FALSE(rows.rows[1].overflow_baseline);
  EXPECT_EQ(rows.rows[1].toggle_box, (NodeRect{8, rows.rows[1].top + 4, 13, 13}));
  EXPECT_EQ(rows.bottom, rows.rows[1].top + 23);
  EXPECT_EQ(rows.rows[0].inset_x, 4);
  EXPECT_EQ(rows.rows[0].inner_width, 112);
}

TEST(NodeMetrics, HeaderBandPath) {
  // The band is drawn 1 unit inside the box, so it spans 1 to 119 and 1 to 38, and the radius
  // shrinks from 8 to 7. A radius of 1 shrinks to 0 and gives the same square path as no radius.
  EXPECT_EQ(header_compartment_path(120, 39, 8, 2), "M8,1H112A7,7 0 0 1 119,8V38H1V8A7,7 0 0 1 8,1Z");
  EXPECT_EQ(header_compartment_path(120, 39, 0, 2), "M1,1H119V38H1Z");
  EXPECT_EQ(header_compartment_path(120, 39, 1, 2), "M1,1H119V38H1Z");
  // A very large radius is limited by half the inner width and the inner height.
  EXPECT_EQ(header_compartment_path(100, 10, 100, 2), "M9,1H91A8,8 0 0 1 99,9V9H1V9A8,8 0 0 1 9,1Z");
}

// Generated nodes: every width is even and within 120 to 320, and every
// header line fits the capacity it is cut to.
TEST(NodeMetrics, GeneratedNodesFitTheirBoxes) {
  // The fixed seed makes the same 400 nodes on each run, so a failure can be repeated.
  std::mt19937 random(4711);
  const std::vector<std::string> alphabet = {"a", "B", " ", "-", "_", ".", ":", "7", "\xE4\xB8\xAD", "\U0001F680",
                                             "\xC3\xA9", "W", "\t"};
  const auto text_of = [&](std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out += alphabet[random() % alphabet.size()];
    return out;
  };
  for (int round = 0; round < 400; ++round) {
    CompartmentsWire c;
    c.header.stereotype = round % 3 ? "PartDefinition" : text_of(random() % 30);
    c.header.name = text_of(random() % 201);
    if (random() % 2) c.typed_by_name = text_of(random() % 80);
    if (random() % 3 == 0) c.multiplicity = "[0..*]";
    for (int i = 0, n = static_cast<int>(random() % 12); i < n; ++i) c.parts.push_back({text_of(random() % 60), std::nullopt});
    if (random() % 2) c.collapsible_sections.push_back({"k", text_of(random() % 20), c.parts, random() % 2 == 0});
    NodeDisclosure d;
    if (random() % 2) d.state = random() % 2 ? "expanded" : "collapsed";
    if (random() % 2) d.hidden_relationship_count = static_cast<std::uint32_t>(random() % 100000);
    const double width = measure_node_width(c, d);
    EXPECT_GE(width, 120);
    EXPECT_LE(width, 320);
    EXPECT_EQ(std::fmod(width, 2.0), 0.0);
    const NodeHeaderLayout h = layout_node_header(c, width, d);
    ASSERT_GE(h.name_lines.size(), 1u);
    ASSERT_LE(h.name_lines.size(), 2u);
    // Capacities are in characters, not bytes; the alphabet holds characters of two, three and
    // four bytes to tell the two apart.
    for (const std::string& line : h.name_lines) EXPECT_LE(count_chars(line), h.name_capacity) << c.header.name;
    if (h.typing_text) {
      EXPECT_LE(count_chars(*h.typing_text), h.typing_capacity);
    }
    EXPECT_GE(measure_node_height(c, width, d), h.header_height);
  }
}

}  // namespace
}  // namespace velmar::diagram
