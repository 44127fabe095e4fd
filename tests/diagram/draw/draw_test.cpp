// The drawing's exact texts: the worked examples of the node, frame,
// state and pin drawings, the document shell and its markers, the themes,
// tooltips, routes and label placement, and every error of the entries.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/draw/behavior_views.hpp"
#include "velmar/diagram/draw/document.hpp"
#include "velmar/diagram/draw/draw.hpp"
#include "velmar/diagram/draw/edge_drawing.hpp"
#include "velmar/diagram/draw/general_view.hpp"
#include "velmar/diagram/draw/sysml_node.hpp"
#include "velmar/diagram/layout/layout_operations.hpp"
#include "velmar/diagram/node/edge_labels.hpp"
#include "velmar/diagram/product/view_data.hpp"
#include "velmar/diagram/svg/svg_writer.hpp"

#include "../draw_json_road.hpp"

namespace velmar::diagram {
namespace {

// Writes one element without the document shell, so a test can pin the exact markup of a single
// part.
std::string written(const SvgElement& element) {
  std::string out;
  write_svg_element(element, out);
  return out;
}

// A parse failure is recorded without stopping the test; the caller then goes on with a default
// value.
common::JsonValue json(std::string_view text) {
  auto value = common::parse_json_value(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : common::JsonValue();
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(DrawTheme, SchemesAndPortFamilies) {
  // Addresses are compared, so the lookup has to return the shared theme object and not an equal
  // copy. Case is ignored for "dark".
  for (const char* dark : {"dark", "DARK", "Dark", "dArK"}) EXPECT_EQ(&theme_for_scheme(dark), &DARK_THEME) << dark;
  // Anything but the whole word falls back to light: spaces are not trimmed, and neither a longer
  // word nor a shorter one matches.
  for (const char* light : {"light", "", " dark", "dark ", "darker", "dar"}) {
    EXPECT_EQ(&theme_for_scheme(light), &LIGHT_THEME) << light;
  }
  EXPECT_EQ(LIGHT_THEME.selection_stroke, "#d97706");
  EXPECT_EQ(DARK_THEME.selection_stroke, "#fbbf24");
  EXPECT_EQ(port_family_colour(LIGHT_THEME, 12), "#1d4ed8");
  EXPECT_EQ(port_family_colour(LIGHT_THEME, 13), "#b45309");
  EXPECT_EQ(port_family_colour(DARK_THEME, 0), "#60a5fa");
}

// A definition at (40, 60): its group, background and header band.
TEST(DrawNode, WorkedExampleDefinition) {
  CompartmentsWire compartments;
  compartments.header = {"PartDefinition", "Engine"};
  // The second member of a part is the base it comes from; only crank has one, and it turns up in
  // the tooltip as "(from Base)".
  compartments.parts = {{"pistons", std::nullopt}, {"crank", std::string("Base")}};
  NodeDrawRequest request;
  request.class_prefix = "viz-node--definition";
  request.class_suffix = " definition-node";
  request.is_definition = true;
  request.element_name = "Engine";
  request.stroke_color = "#374151";
  request.x = 40;
  request.y = 60;
  request.width = 120;
  // The height is measured from the same compartments that are drawn. The expected text below
  // stops just before its value, so a change in the metrics does not break this test.
  request.height = measure_node_height(compartments, 120, {});
  const std::string text = written(draw_sysml_node(compartments, request));
  EXPECT_TRUE(text.starts_with("<g class=\"viz-node--definition definition-node\" transform=\"translate(40,60)\" "
                               "data-element-name=\"Engine\"><rect width=\"120\" height=\""))
      << text;
  // The stroke and its width are written twice, as data attributes and as styles. The data
  // attributes hold the values under the name "original", apart from the styles in force.
  EXPECT_NE(text.find("rx=\"0\" class=\"graph-node-background sysml-node-bg\" data-original-stroke=\"#374151\" "
                      "data-original-width=\"2px\" style=\"fill: #ffffff; stroke: #374151; stroke-width: 2px; "
                      "stroke-dasharray: none;\"></rect><path class=\"sysml-header-compartment\""),
            std::string::npos)
      << text;
  // The escaped bytes are the UTF-8 guillemets around the keyword, which is "part def" for a
  // PartDefinition.
  EXPECT_NE(text.find(">\xC2\xABpart def\xC2\xBB</text>"), std::string::npos);
  EXPECT_NE(text.find("<title>Parts \xE2\x80\x94 2 members</title>"), std::string::npos) << text;
  EXPECT_NE(text.find("<title>crank (from Base)</title>"), std::string::npos);

  // Selected, with a dash, no sections: the keyword is the second child.
  CompartmentsWire bare;
  bare.header = {"PartUsage", "e"};
  // The request is used again, so whatever is not reset here carries over. That is why the toggle
  // below says "Expand Engine" although the new header names the element "e".
  request.selected = true;
  request.dash_pattern = "2,4";
  request.is_definition = false;
  request.class_prefix.clear();
  request.class_suffix.clear();
  request.disclosure.hidden_relationship_count = 12;
  request.disclosure.state = "collapsed";
  const SvgElement selected = draw_sysml_node(bare, request);
  // With an empty prefix and suffix only the selection class is left, and it keeps its leading
  // space.
  EXPECT_EQ(selected.attributes[0].second, " is-selected");
  // The styles are checked by position, in the order fill, stroke, stroke width, dash. Selection
  // replaces the stroke colour and widens it from 2px to 3px, while the requested dash stays.
  EXPECT_EQ(selected.children[0].styles[1].second, "#d97706");
  EXPECT_EQ(selected.children[0].styles[2].second, "3px");
  EXPECT_EQ(selected.children[0].styles[3].second, "2,4");
  EXPECT_EQ(selected.children[1].attributes[0].second, "sysml-node-stereotype");
  const std::string with_badge = written(selected);
  // The hidden count and the state feed two separate controls, the badge and the toggle;
  // "collapsed" becomes aria-expanded="false".
  EXPECT_NE(with_badge.find("aria-label=\"12 hidden relationships\""), std::string::npos);
  EXPECT_NE(with_badge.find("aria-label=\"Expand Engine\" aria-expanded=\"false\" data-disclosure-state=\"collapsed\""),
            std::string::npos);
}

TEST(DrawNode, DisclosureGlyphAndToggle) {
  // The box is centred on (15, 19.5). A bar is 0.54 of the side long and 0.14 thick, so 7.02 by
  // 1.82, and starts at 15 - 3.51 = 11.49 and 19.5 - 0.91 = 18.59. The long decimals are how the
  // doubles print, so reordering the arithmetic can change these texts.
  const auto glyph = disclosure_glyph_paths({8.5, 13, 13, 13}, false);
  ASSERT_EQ(glyph.size(), 2u);
  EXPECT_EQ(glyph[0], "M11.49,18.59h7.0200000000000005v1.8200000000000003h-7.0200000000000005Z");
  EXPECT_EQ(glyph[1], "M14.09,15.99v7.0200000000000005h1.8200000000000003v-7.0200000000000005Z");
  // The expanded glyph is a single bar, a minus; the upright bar that makes a plus is left out.
  EXPECT_EQ(disclosure_glyph_paths({0, 0, 8, 8}, true).size(), 1u);
  const SvgElement expanded = draw_disclosure_toggle({3, 7.5, 24, 24}, true, "", LIGHT_THEME);
  EXPECT_EQ(expanded.children.size(), 4u);
  // An empty element name is put in as it is, which leaves a trailing space here and "Expand :" in
  // the help text below.
  EXPECT_EQ(expanded.attributes[3].second, "Collapse ");
  EXPECT_EQ(draw_disclosure_toggle({3, 7.5, 24, 24}, false, "", LIGHT_THEME).children[0].text,
            "Expand : show its nested elements and their relationships.");
}

TEST(DrawNode, ElementNotation) {
  const auto notation = [](std::string_view attributes) {
    return classify_element_notation(build_attribute_map(json(attributes)));
  };
  // Without a role or a flag there is nothing to classify by, and the answer is Unsupported, not a
  // default notation.
  EXPECT_EQ(notation("{}"), ElementNotation::Unsupported);
  EXPECT_EQ(notation(R"({"notationRole":"usage","authoredReference":true})"), ElementNotation::ReferenceUsage);
  // The flag has to be a JSON boolean; the string "true" leaves the element a plain usage.
  EXPECT_EQ(notation(R"({"notationRole":"usage","authoredReference":"true"})"), ElementNotation::Usage);
  // A capitalised "Usage" does not hold against isDefinition, whereas the lower-case role
  // "definition" in the next case does hold against isReference.
  EXPECT_EQ(notation(R"({"notationRole":"Usage","isDefinition":true})"), ElementNotation::Definition);
  EXPECT_EQ(notation(R"({"notationRole":"definition","isReference":true})"), ElementNotation::Definition);
  // With no role given, isReference is stronger than isDefinition.
  EXPECT_EQ(notation(R"({"isReference":true,"isDefinition":true})"), ElementNotation::ReferenceUsage);
}

TEST(DrawFrame, WorkedExamples) {
  // "«view» " is 7 characters: 0.7 + 0.7 + 0.45 * 4 ... measured by the
  // text estimate; a long name widens the frame past its compartment.
  const FramedView empty = draw_view_frame("", {0, 0, 320, 64}, LIGHT_THEME);
  // The content box grows by 12 at the left, right and bottom and by 34 at the top, 22 of which
  // are the name tab: 320 + 12 = 332 and 64 + 12 = 76.
  EXPECT_EQ(empty.frame.min_x, -12);
  EXPECT_EQ(empty.frame.min_y, -34);
  EXPECT_EQ(empty.frame.max_x, 332);
  EXPECT_EQ(empty.frame.max_y, 76);
  EXPECT_TRUE(written(empty.element)
                  .starts_with("<g class=\"view-frame\" data-view-name=\"\" style=\"pointer-events: none;\"><rect"));
  const std::string long_name(60, 'W');
  const FramedView wide = draw_view_frame(long_name, {0, 0, 320, 64}, LIGHT_THEME);
  const double tw = estimate_text_width("\xC2\xABview\xC2\xBB " + long_name, 12);
  // The tab ends 24 past the text width and the frame another 12 beyond that, which makes the 36.
  // A short name leaves the width to the content instead.
  EXPECT_EQ(wide.frame.max_x, -12 + tw + 36);
  const std::string path = written(wide.element.children[1]);
  // The tab's lower right corner is cut by 8 in both directions, from y -20 to -12. The numbers go
  // through the drawing's own formatter, so rounding cannot make the two texts differ.
  EXPECT_NE(path.find("d=\"M-12,-34 H" + format_svg_number(-12 + tw + 24) + " V-20 L" +
                      format_svg_number(-12 + tw + 16) + ",-12 H-12\""),
            std::string::npos)
      << path;
  // Wrapping an empty group still adds the frame, and it is then the group's only child.
  SvgBounds seed{0, 0, 0, 0};
  const FramedView wrapped = wrap_in_view_frame(new_svg_element("g"), "V", seed, LIGHT_THEME);
  ASSERT_EQ(wrapped.element.children.size(), 1u);
  EXPECT_EQ(wrapped.element.children[0].attributes[0].second, "view-frame");
}

TEST(DrawDocument, ShellMarkersAndStyle) {
  const std::string document =
      write_svg_document(LIGHT_THEME, "", {0, 0, 100, 50}, std::nullopt, new_svg_element("g"));
  // The view box has a margin of 16 on each side: 100 by 50 becomes 132 by 82, starting at -16.
  // The background rectangle repeats these numbers so that it covers the margin too.
  EXPECT_TRUE(document.starts_with(
      "<svg class=\"sysml-viz-svg\" width=\"100%\" height=\"100%\" viewBox=\"-16 -16 132 82\" role=\"img\" "
      "aria-label=\"SysML view\" data-color-scheme=\"light\" style=\"touch-action: none; cursor: grab;\" "
      "xmlns=\"http://www.w3.org/2000/svg\"><rect class=\"viz-bg\" x=\"-16\" y=\"-16\" width=\"132\" height=\"82\" "
      "fill=\"#f6f7f9\"></rect><defs><marker id=\"viz-arrow\" markerWidth=\"10\""))
      << document;
  EXPECT_EQ(count(document, "<marker "), 10u);
  EXPECT_NE(document.find("<marker id=\"ibd-flow-arrow\""), std::string::npos);
  EXPECT_NE(document.find("<circle r=\"3\" style=\"fill: #ffffff; stroke: #374151; stroke-width: 1.5;\">"),
            std::string::npos);
  const SvgElement style = render_node_chrome_style(DARK_THEME);
  // Counting the line breaks notices an added or dropped line that the single rule checked below
  // would miss.
  EXPECT_EQ(count(*style.text, "\n"), 8u);
  EXPECT_NE(style.text->find(".sysml-disclosure:focus-visible .sysml-disclosure-target { stroke: #60a5fa; "
                             "stroke-width: 2px; fill: #3f3f3f !important; fill-opacity: 0.35; }"),
            std::string::npos);
  const std::string titled = write_svg_document(DARK_THEME, "A&B <\"x\">", {0.5, 0, 1, 1},
                                                build_general_marker_definitions(DARK_THEME), new_svg_element("g"));
  // The left edge is 0.5 - 16 = -15.5, so fractions of the bounds are kept and not rounded.
  EXPECT_NE(titled.find("viewBox=\"-15.5 -16 33 33\""), std::string::npos);
  // The title is escaped for use inside an attribute, quotes included; unescaped, it would end the
  // attribute early.
  EXPECT_NE(titled.find("aria-label=\"A&amp;B &lt;&quot;x&quot;&gt;\" data-color-scheme=\"dark\""), std::string::npos);
  // Extra markers come as a defs element of their own, nested in the shell's defs after its last
  // marker. They bring the count from ten to thirteen.
  EXPECT_NE(titled.find("</marker><defs><marker id=\"general-d3-reference-subsets\""), std::string::npos);
  EXPECT_EQ(count(titled, "<marker "), 13u);
  EXPECT_NE(titled.find("<marker id=\"general-d3-diamond-open\""), std::string::npos);
}

TEST(DrawDocument, EmptyState) {
  const std::string empty = write_empty_state_document(LIGHT_THEME, "");
  // An empty title has two different fallbacks: "SysML view" for the label of the document and
  // "View" for the name on the frame.
  EXPECT_NE(empty.find("aria-label=\"SysML view\""), std::string::npos);
  EXPECT_NE(empty.find("data-view-name=\"View\""), std::string::npos);
  EXPECT_NE(empty.find("<g class=\"viz-empty-state\"><text x=\"8\" y=\"24\" font-size=\"14\" fill=\"#111827\">No "
                       "elements to display.</text><text x=\"8\" y=\"48\" font-size=\"12\" fill=\"#6b7280\">Check the "
                       "view's exposes and filters.</text></g>"),
            std::string::npos)
      << empty;
}

TEST(DrawEdges, TooltipsTitlesAndHitTargets) {
  EXPECT_EQ(humanize_kind_title("relationship"), "Relationship");
  // Separators become single spaces and only the first letter is raised, while a camel-case word
  // is split before its capital, which stays. If nothing but separators was there, the title falls
  // back to "Relationship".
  EXPECT_EQ(humanize_kind_title("item_flow"), "Item flow");
  EXPECT_EQ(humanize_kind_title("referenceSubsetting"), "Reference Subsetting");
  EXPECT_EQ(humanize_kind_title("a__b--c"), "A b c");
  EXPECT_EQ(humanize_kind_title("--"), "Relationship");
  // Upper-casing works on Unicode, so one sharp s becomes two letters. The literal is split
  // because the "e" after the escape would be read as another hex digit.
  EXPECT_EQ(humanize_kind_title("\xC3\x9F" "eta"), "SSeta");

  std::vector<LaidOutNode> nodes(2);
  nodes[0].id = "p1";
  nodes[0].label = "Vehicle";
  nodes[1].id = "p2";
  nodes[1].label = "Wheel";
  LaidOutEdge edge;
  edge.source = "p1";
  edge.target = "p2";
  edge.label = "wheels";
  edge.attributes = build_attribute_map(json(R"({"relationType":"subsetting","semanticId":"P::wheels"})"));
  // The ends are shown by label, looked up through the id index, and once more as raw ids further
  // down. The heading comes from relationType.
  EXPECT_EQ(format_tooltip_text(build_general_edge_tooltip(edge, index_records_by_id(nodes))),
            "Subsetting\nName: wheels\nFrom: Vehicle\nTo: Wheel\nSource ID: p1\nTarget ID: p2\nSemantic ID: P::wheels");

  PreparedView states;
  // The edge has no id, loops on one node and carries a label with a leading space, which the
  // tooltip trims.
  states.edges.push_back({"", "a", "a", " Open", std::nullopt,
                          build_attribute_map(json(R"({"transitionName":"Open","guard":true})"))});
  // The edge is copied, because the view it is taken from is a temporary that ends with this
  // statement.
  const BehaviorEdge transition = behavior_view_of(states).edges.at(0);
  // With an empty node index the ends fall back to their ids, so "From" and "Source ID" show the
  // same text.
  EXPECT_EQ(format_tooltip_text(build_behavior_edge_tooltip(DiagramViewKind::StateTransitionView, transition, {})),
            "Transition\nTransition: Open\nName: Open\nFrom: a\nTo: a\nGuard: true\nSource ID: a\nTarget ID: a");

  // The line is invisible but 12 wide, which makes a thin edge easy to point at. Line breaks stay
  // in the title and turn into semicolons in the aria-label.
  const SvgElement hit = draw_edge_hit_path("M0,0", "e1", std::string("a\nb\nc"));
  EXPECT_EQ(written(hit),
            "<path class=\"viz-edge-hit-target\" data-tooltip-kind=\"edge\" data-tooltip-id=\"e1\" d=\"M0,0\" "
            "aria-label=\"a; b; c\" style=\"fill: none; stroke: transparent; stroke-width: 12px; pointer-events: "
            "stroke;\"><title>a\nb\nc</title></path>");
}

TEST(DrawEdges, RoutesAndTruncation) {
  // Spaces are trimmed before the length is checked. A text that is still too long keeps the limit
  // less two characters, then two dots: 11 letters at limit 10 give 8 and "..".
  EXPECT_EQ(truncate_text("  Pump  ", 10), "Pump");
  EXPECT_EQ(truncate_text("abcdefghijk", 10), "abcdefgh..");
  // Length is counted in UTF-16 units, so the emoji counts as two and the text as five. Keeping
  // two units cuts the emoji in half, and that half is written as the replacement character.
  EXPECT_EQ(truncate_text("a\xF0\x9F\x98\x80" "bc", 4), "a\xEF\xBF\xBD..");
  // The limit less two would be negative here; nothing is kept and the dots alone remain.
  EXPECT_EQ(truncate_text("abc", 1), "..");
  const EdgeGeometry horizontal = fallback_edge_route({0, 0, 100, 40}, {200, 100, 80, 40}, true);
  // The route runs from the middle of the right side to the middle of the left side and turns
  // halfway, at x 150. The label sits 6 above the middle height of 70.
  EXPECT_EQ(horizontal.path, "M100,20 L150,20 L150,120 L200,120");
  EXPECT_EQ(horizontal.label_y, 64);
  const EdgeGeometry vertical = fallback_edge_route({0, 0, 100, 40}, {200, 100, 80, 40}, false);
  // The vertical route runs from bottom centre to top centre and turns at y 70; its label is
  // centred between 50 and 240.
  EXPECT_EQ(vertical.path, "M50,40 L50,70 L240,70 L240,100");
  EXPECT_EQ(vertical.label_x, 145);
  const EdgeGeometry loop = self_loop_route({0, 0, 100, 40});
  EXPECT_EQ(loop.path, "M100,12 C128,-16 128,40 100,30");
  // Two equal boxes leave no room for a route between them, so the fallback draws the self loop
  // whatever the direction.
  EXPECT_EQ(fallback_edge_route({0, 0, 100, 40}, {0, 0, 100, 40}, true).path, loop.path);
  // Edge labels have their own rule: up to 18 characters stay whole, and a longer one keeps 17
  // followed by three dots.
  EXPECT_EQ(truncate_edge_label("abcdefghijklmnopqr"), "abcdefghijklmnopqr");
  EXPECT_EQ(truncate_edge_label("abcdefghijklmnopqrs"), "abcdefghijklmnopq...");

  std::vector<EdgeSection> none{EdgeSection{Point{0, 0}, {}, std::nullopt}};
  // A section without an end point yields no path at all, not a path that stops at its start.
  EXPECT_FALSE(edge_sections_path(&none).has_value());
  std::vector<EdgeSection> two{EdgeSection{Point{0, 0}, {Point{0, 100}}, Point{24, 100}},
                               EdgeSection{Point{5, 5}, {}, Point{5.5, 6}}};
  // Each section starts with its own move command, so separate sections are not joined by a line.
  EXPECT_EQ(*edge_sections_path(&two), "M0,0 L0,100 L24,100 M5,5 L5.5,6");
  // The flat segment 24 long comes before the upright one 100 long.
  const auto candidates = edge_label_candidates(&two);
  ASSERT_EQ(candidates.size(), 3u);
  // 12 is the middle of the flat segment from 0 to 24. For the upright one the middle, 50, is
  // raised by 6 to give 44.
  EXPECT_EQ(candidates[0].x, 12);
  EXPECT_EQ(candidates[1].y, 44);
}

TEST(DrawEdges, LabelPlacementMovesUpAboveEarlierLabels) {
  PlacedLabels placed;
  const EdgeGeometry route = self_loop_route({0, 0, 100, 40});
  // Without sections the label point of the route is used. Every placed label is remembered in the
  // list, so the order of the calls decides the result.
  const Point first = place_edge_label(nullptr, route, "abc", placed);
  EXPECT_EQ(first.x, 136);
  EXPECT_EQ(first.y, 12);
  const Point second = place_edge_label(nullptr, route, "abc", placed);
  // The step of 20 is the label height of 18 plus a gap of 2.
  EXPECT_EQ(second.y, 12 - 20);
  const Point third = place_edge_label(nullptr, route, "a label of twenty ch", placed);
  // This label is 20 * 6 + 10 = 130 wide and meets both earlier ones: it is lifted above the
  // first, hits the second there and is lifted again.
  EXPECT_EQ(third.y, 12 - 40);
  EXPECT_EQ(placed.at(2).width, 130);
}

// The grid answers as the scan of every placed box in order would.
TEST(DrawEdges, LabelGridMatchesTheScan) {
  PlacedLabels grid;
  std::vector<PlacedBox> all;
  // The seed is fixed, so each run checks the same 400 labels and a failure can be repeated.
  std::uint64_t seed = 7;
  const auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // Coordinates are multiples of 0.5 from 0 to 999.5. That is crowded enough for many
    // collisions, and such numbers have exact doubles, which suits the equality checks below.
    return static_cast<double>((seed >> 33) % 2000) / 2.0;
  };
  for (int i = 0; i < 400; ++i) {
    // Braces evaluate their parts from left to right, so the random numbers are drawn in a set
    // order; function arguments would not promise that.
    const std::vector<EdgeSection> sections{EdgeSection{Point{next(), next()}, {}, Point{next(), next()}}};
    const EdgeGeometry route{"", next(), next()};
    // The same placement over a plain list.
    const auto scan = [&all](const PlacedBox& box) -> std::optional<std::size_t> {
      // The lowest index is returned, and that matters: which box counts as hit decides how far
      // the label is lifted.
      for (std::size_t j = 0; j < all.size(); ++j) {
        const PlacedBox& q = all[j];
        // Boxes collide when they are less than 2 apart. The tests are strict, so a box at y 80 is
        // free of one at y 100, as 80 + 20 is not above 100.
        if (box.x + box.width + 2 > q.x && box.x < q.x + q.width + 2 && box.y + 20 > q.y && box.y < q.y + q.height + 2) {
          return j;
        }
      }
      return std::nullopt;
    };
    const std::string label(static_cast<std::size_t>(i % 13), 'x');
    // The minimum of 42 holds up to five letters, which would need only 40; six letters give 46.
    const double width = std::max(static_cast<double>(label.size()) * 6 + 10, 42.0);
    const auto candidates = edge_label_candidates(&sections);
    // The first candidate is the fallback if none is free, and the lifting loop then starts from
    // it.
    PlacedBox box{candidates.front().x - width / 2, candidates.front().y - 10, width, 18};
    for (const Point& c : candidates) {
      PlacedBox trial{c.x - width / 2, c.y - 10, width, 18};
      if (!scan(trial)) {
        box = trial;
        break;
      }
    }
    while (const auto hit = scan(box)) box.y = all[*hit].y - 20;
    // The box is free by now. The loop has to end, because a hit means the box lies less than 20
    // above the other one's top or lower, so each pass moves it up.
    all.push_back(box);
    const Point placed = place_edge_label(&sections, route, label, grid);
    // The test stops at the first difference, since after it the two lists would hold different
    // boxes and later comparisons would mean nothing.
    ASSERT_EQ(placed.x, box.x + width / 2) << i;
    ASSERT_EQ(placed.y, box.y + 10) << i;
  }
}

TEST(DrawStates, NodeShapes) {
  // Draws a single node labelled Idle, 120 wide, at (10, 20). Shapes inside the group use its own
  // coordinates, so the centre is at x 60 whatever the position.
  const auto state = [](std::string_view kind, std::string_view attributes, double h, bool container = false) {
    PreparedView view;
    view.nodes.push_back({"s", "Idle", std::string(kind), build_attribute_map(json(attributes))});
    return written(draw_state_node(behavior_view_of(view).nodes.at(0), {10, 20, 120, h}, container, LIGHT_THEME));
  };
  // The radius follows the width, 120 / 2 - 2 = 58, while the centre is at half the height.
  EXPECT_EQ(state("InitialState", "{}", 30),
            "<g class=\"state-node state-transition-node\" data-node-id=\"s\" transform=\"translate(10,20)\" "
            "style=\"cursor: ;\"><circle class=\"node-background\" data-original-stroke=\"#374151\" "
            "data-original-width=\"2px\" cx=\"60\" cy=\"15\" r=\"58\" style=\"fill: #374151; stroke: #374151; "
            "stroke-width: 2px;\"></circle></g>");
  EXPECT_NE(state("finalState", "{}", 30).find("<circle cx=\"60\" cy=\"15\" r=\"10\""), std::string::npos);
  // The cross reaches 9 from the centre (60, 15) in each direction, which gives 51 to 69 across
  // and 6 to 24 down.
  EXPECT_NE(state("terminate final", "{}", 30).find("class=\"terminate-state-x\" d=\"M51,6 L69,24 M69,6 L51,24\""),
            std::string::npos);
  const std::string plain = state("state", "{}", 60);
  EXPECT_NE(plain.find("class=\"state-keyword\" x=\"60\" y=\"25\""), std::string::npos) << plain;
  EXPECT_NE(plain.find("y=\"39\" text-anchor=\"middle\""), std::string::npos);
  // The raw string needs a delimiter of its own, because the text contains a closing bracket
  // followed by a quote. The empty "entry" is passed over in favour of "entryAction".
  const std::string acting = state("state", R"j({"entry":"","entryAction":"init()","do":true})j", 60);
  EXPECT_NE(acting.find("y1=\"38\" y2=\"38\""), std::string::npos);
  EXPECT_NE(acting.find(">state actions</text>"), std::string::npos);
  EXPECT_NE(acting.find("x=\"12\" y=\"66\" style=\"font-size: 10px; fill: #6b7280;\">entry init()</text>"),
            std::string::npos);
  EXPECT_NE(acting.find(">do true</text>"), std::string::npos);
  // A region is named by its string, its name or its label. A name that is not a string does not
  // count, so the last one is called by its place, starting from one.
  const std::string regions = state("state", R"({"regions":["A",{"name":"B"},{"label":"C"},{"name":7}]})", 300);
  EXPECT_NE(regions.find(">A</text>"), std::string::npos);
  EXPECT_NE(regions.find(">C</text>"), std::string::npos);
  EXPECT_NE(regions.find(">region 4</text>"), std::string::npos);
  EXPECT_NE(regions.find("rx=\"10\""), std::string::npos);
  const std::string composite = state("compositeState", "{}", 200);
  // A composite state without a region list gets one region by default, inset by 12 on both sides:
  // 120 - 24 = 96.
  EXPECT_NE(composite.find("class=\"state-region\" x=\"12\" y=\"80\" width=\"96\" height=\"98\""), std::string::npos)
      << composite;
  EXPECT_NE(composite.find(">region</text>"), std::string::npos);
}

TEST(DrawActions, ParameterBadgesAndNodes) {
  SvgElement group = new_svg_element("g");
  draw_parameter_badges(group, {BehaviorPin{"", "x", "x", "in"}}, "input", false, false, 100, 60, LIGHT_THEME);
  ASSERT_EQ(group.children.size(), 3u);
  // The arrow lies left of the node's edge and points inwards, with its tip at x -2.5 and a head
  // that opens 2.5 up and down.
  EXPECT_EQ(group.children[1].attributes[1].second, "M-9.5,22 L-2.5,22 M-5,19.5 L-2.5,22 L-5,24.5");
  EXPECT_EQ(pin_entry_display_text(json("[1,2]")), "[1,2]");
  // A name that is present but empty still wins over the label, so the text is empty. Other kinds
  // of value are shown as their JSON text.
  EXPECT_EQ(pin_entry_display_text(json(R"({"name":"","label":"x"})")), "");
  EXPECT_EQ(pin_entry_display_text(json(R"({"name":5})")), "5");

  const auto node = [](std::string_view kind, std::string_view attributes) {
    PreparedView view;
    view.nodes.push_back({"n", "an action with a rather long label", std::string(kind), build_attribute_map(json(attributes))});
    return written(draw_action_flow_node(behavior_view_of(view).nodes.at(0), {100.5, 40, 120, 60}, false, LIGHT_THEME));
  };
  const std::string plain = node("", "{}");
  EXPECT_NE(plain.find("transform=\"translate(100.5,40)\""), std::string::npos);
  // The label keeps 22 characters and gets two dots, which is the rule of truncate_text at a limit
  // of 24.
  EXPECT_NE(plain.find(">an action with a rathe..</text>"), std::string::npos);
  EXPECT_NE(node("send", "{}").find("send-action-icon"), std::string::npos);
  // The diamond joins the middles of the four sides of the 120 by 60 box.
  EXPECT_NE(node("merge", "{}").find("d=\"M60,0 L120,30 L60,60 L0,30 Z\""), std::string::npos);
  // The kind is a plain action here; the actionType attribute alone brings the perform class and
  // the dashed outline.
  const std::string perform = node("action", R"({"actionType":"Perform"})");
  EXPECT_NE(perform.find("perform-action-node"), std::string::npos);
  EXPECT_NE(perform.find("stroke-dasharray: 5,3;"), std::string::npos);
  EXPECT_NE(node("action", R"({"notationRole":"definition"})").find("\xC2\xAB" "action def\xC2\xBB"), std::string::npos);
  // The pins drawn are the ones the layout placed: "inputs" when it is a
  // non-empty list, else "inputParameters".
  EXPECT_EQ(count(node("action", R"({"inputs":1,"inputParameters":["a"]})"), "action-parameter-badge"), 1u);
  // One badge and not three: the second list is ignored, not added, once the first has entries.
  EXPECT_EQ(count(node("action", R"({"inputs":["a"],"inputParameters":["b","c"]})"), "action-parameter-badge"), 1u);
  EXPECT_EQ(count(node("action", R"({"inputParameters":["a","b"]})"), "action-parameter-badge"), 2u);
}

// Every error of the entries, with its exact text.
TEST(DrawEntry, Errors) {
  // Runs the whole road from JSON text to drawing. An unexpected success is recorded and gives an
  // empty text, so the comparison at the caller fails as well.
  const auto error = [](std::string_view bytes) {
    auto drawn = draw_svg_from_json(bytes, {});
    EXPECT_FALSE(drawn.has_value()) << bytes;
    return drawn ? std::string() : drawn.error().text();
  };
  const std::string bad = error("{\"a\": ]");
  EXPECT_TRUE(bad.starts_with("invalid visualization payload: ")) << bad;
  EXPECT_NE(bad.find("line 1"), std::string::npos) << bad;
  EXPECT_NE(bad.find("column"), std::string::npos) << bad;
  EXPECT_TRUE(error("").starts_with("invalid visualization payload: "));
  // A complete value followed by more text is refused too, not read up to its end.
  EXPECT_TRUE(error("{} x").starts_with("invalid visualization payload: "));
  // A layout failure keeps the layout's own text after its prefix.
  fail_layout_engine_runs_for_tests(0, "engine stopped");
  const std::string failed = error(
      R"({"view":"interconnection-view","title":"T","nodes":[{"id":"a","label":"a","kind":"part"}],"edges":[]})");
  // The forced failure is switched off before the result is checked, so that it cannot reach the
  // layouts that follow.
  fail_layout_engine_runs_for_tests(std::nullopt, "");
  EXPECT_EQ(failed, "Native diagram layout failed: lyrix layout failed: engine stopped");
  // A grid view draws; without nodes it is the empty state.
  auto grid = draw_svg_from_json(R"({"view":"grid-view","title":"T","nodes":[],"edges":[]})", {});
  ASSERT_TRUE(grid.has_value()) << grid.error().text();
  EXPECT_NE(grid->find("viz-empty-state"), std::string::npos);
  // View data of an unknown kind is laid out as a general view, then has
  // no renderer.
  EXPECT_EQ(error(R"({"view":"matrix-view","title":"T","nodes":[{"id":"a","label":"A","kind":"part"}],"edges":[]})"),
            "diagram_draw has no native renderer for view `matrix-view`");

  // Unlike the helper above, this one hands over input that is already laid out, so only the
  // choice of renderer and the decoding can fail.
  const auto dispatched = [](std::string_view input) {
    auto drawn = draw_prepared_view(json(input), LIGHT_THEME, 0, 0);
    return drawn ? std::string("drawn") : drawn.error().text();
  };
  // The general drawing takes the bare laid-out graph; wrapped together with a behaviour layout,
  // the same view name finds no renderer.
  EXPECT_EQ(dispatched(R"({"prepared":{"title":"","view":"general-view","nodes":[],"edges":[]},"behaviorLayout":{"positions":{}}})"),
            "diagram_draw has no native renderer for view `general-view`");
  EXPECT_EQ(dispatched(R"({"view":"state-transition-view"})"),
            "invalid native draw input: action-flow-view and state-transition-view require `{ prepared, "
            "behaviorLayout }`");
  // Input that names no view is decoded as a general view, which is why the missing field is
  // reported for that kind.
  EXPECT_EQ(dispatched(R"({"title":"t"})"),
            "invalid native draw input: failed to decode general-view draw input: missing field `nodes`");
  // View names are compared with their case, so a capital letter makes the kind unknown.
  EXPECT_EQ(dispatched(R"({"view":"General-view"})"), "diagram_draw has no native renderer for view `General-view`");
  // The kind comes from the prepared view; the input itself is read as
  // that kind's record.
  EXPECT_EQ(dispatched(R"({"view":3,"prepared":{"view":"sequence-view"}})"),
            "invalid native draw input: failed to decode sequence-view draw input: invalid type: integer `3`, "
            "expected a string");
  EXPECT_EQ(dispatched(R"({"prepared":{"title":"t","view":"action-flow-view","nodes":[],"edges":[]},"behaviorLayout":{}})"),
            "invalid native draw input: failed to decode action-flow/state-transition draw input: missing field "
            "`positions`");
  // A null coordinate is refused, not taken as zero. Only the 27 characters of the prefix are
  // compared, which leaves the decoder's own wording open.
  EXPECT_EQ(dispatched(R"({"title":"","meta":null,"nodes":[{"id":"a","label":"A","kind":"part","x":null}],"edges":[]})")
                .substr(0, 27),
            "invalid native draw input: ");
}

// A payload is read into records once, where it arrives: a product (or a
// refused one) is read as a product and has no view data; anything else is
// view data, prepared; the drawing of a refused product is its reading's
// fault, never a picture of the view data.
TEST(DrawEntry, PayloadReadIntoRecordsAtTheEdge) {
  using Status = ProductPayload::Status;
  // These two members, together with a schemaVersion, mark a payload as a product. The last two
  // cases lack one or both and count as view data, even with a version that a product would be
  // refused for.
  const std::string product_members = R"("selectedView":{},"projection":{})";
  struct Case {
    std::string payload;
    Status status;
    std::string fault_start;  // of a refused product
    std::string view_title;   // of view data, as its preparation names it
  };
  const std::vector<Case> cases = {
      {R"({"schemaVersion":12,)" + product_members + "}", Status::Failed,
       "unsupported diagram product schema version 12; expected 13", ""},
      {R"({"schemaVersion":"13",)" + product_members + "}", Status::Failed,
       "unsupported diagram product schema version \"13\"; expected 13", ""},
      {R"({"schemaVersion":13,)" + product_members + "}", Status::Failed, "invalid diagram product: ", ""},
      {R"({"view":"grid-view","title":"T","nodes":[],"edges":[]})", Status::NotAProduct, "", "Grid View"},
      {R"({"schemaVersion":13})", Status::NotAProduct, "", "SysML View"},
      {R"({"schemaVersion":12,"projection":{},"view":"browser-view"})", Status::NotAProduct, "", "Browser View"},
  };
  for (const Case& c : cases) {
    const ViewPayload read = read_view_payload(json(c.payload));
    EXPECT_EQ(read.product.status, c.status) << c.payload;
    // For view data the expected start is empty and matches any text, so this line checks refused
    // products only.
    EXPECT_TRUE(read.product.error.starts_with(c.fault_start)) << c.payload << ": " << read.product.error;
    EXPECT_EQ(read.view_data.title, c.view_title) << c.payload;
    EXPECT_EQ(read.view_data.view_data.has_value(), c.status == Status::NotAProduct) << c.payload;
    // The payload is read a second time for the drawing, so that the first reading keeps its error
    // text for the comparison below.
    auto drawn = draw_svg_from_payload(read_view_payload(json(c.payload)), LIGHT_THEME, 0, 0, nullptr, {});
    if (c.status == Status::Failed) {
      ASSERT_FALSE(drawn.has_value()) << c.payload;
      EXPECT_EQ(drawn.error(), DrawError::invalid_payload(read.product.error)) << c.payload;
    } else {
      EXPECT_TRUE(drawn.has_value()) << c.payload << ": " << drawn.error().text();
    }
  }
}

TEST(DrawEntry, ANumberThatIsNotFiniteIsADrawError) {
  struct Case {
    const char* svg;
    const char* fault;  // empty: none
  };
  // The fault names the closest enclosing element that has a name or node id. In the third case
  // the named group is already closed when the rect comes, so the root is named.
  const std::vector<Case> cases = {
      {R"(<svg viewBox="0 0 10 10"><g data-element-name="engine"><rect x="NaN"></rect></g></svg>)",
       "the drawing of `engine` holds a number that is not finite (x=\"NaN\")"},
      {R"(<svg><g data-node-id="n:3"><path d="M0,0 L-inf,4"></path></g><rect width="1"></rect></svg>)",
       "the drawing of `n:3` holds a number that is not finite (d=\"M0,0 L-inf,4\")"},
      {R"(<svg><g data-element-name="a"></g><rect style="width: Infinitypx;"></rect></svg>)",
       "the drawing of `svg` holds a number that is not finite (style=\"width: Infinitypx;\")"},
      // Names and words that only hold the letters are no numbers.
      {R"~(<svg><g data-element-name="inf" class="NaN"><text x="1">inf</text><rect fill="url(#info)"></rect></g></svg>)~",
       ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(non_finite_value_fault(c.svg).value_or(""), c.fault) << c.svg;
  }
  // A node placed past the largest double is refused, not written.
  auto drawn = draw_prepared_view(
      json(R"({"title":"","meta":null,"nodes":[{"id":"a","label":"Engine","kind":"part","x":1e308,"y":0,)"
           R"("width":1e308,"height":40}],"edges":[]})"),
      LIGHT_THEME, 0, 0);
  // Both numbers are finite when read, but 1e308 + 1e308 is past the largest double, about
  // 1.8e308, and becomes infinite only while drawing.
  ASSERT_FALSE(drawn.has_value());
  EXPECT_NE(drawn.error().text().find("is not finite"), std::string::npos) << drawn.error().text();
}

TEST(DrawEntry, EmptyViewsGetTheEmptyState) {
  for (const char* input :
       {R"({"title":"Mine","meta":null,"nodes":[],"edges":[]})",
        R"({"prepared":{"title":"Mine","view":"action-flow-view","nodes":[],"edges":[]},"behaviorLayout":{"positions":{}}})",
        R"({"prepared":{"title":"Mine","view":"state-transition-view","nodes":[],"edges":[]},"behaviorLayout":{"positions":{}}})"}) {
    auto drawn = draw_prepared_view(json(input), DARK_THEME, 0, 0);
    ASSERT_TRUE(drawn.has_value()) << input;
    // The whole document is compared, so each kind has to pass on both the title, wherever its
    // input holds it, and the theme.
    EXPECT_EQ(*drawn, write_empty_state_document(DARK_THEME, "Mine")) << input;
  }
}

}  // namespace
}  // namespace velmar::diagram
