// Interconnection drawing, exact texts: ports and their anchors, parts,
// container frames, the port-family legend, connectors with their kinds,
// colours, labels and flows, and the document's bounds.

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/draw/draw.hpp"
#include "velmar/diagram/draw/interconnection_view.hpp"
#include "velmar/diagram/layout/interconnection_layout.hpp"
#include "velmar/diagram/svg/svg_writer.hpp"
#include "velmar/diagram/view/layout_id_table.hpp"
#include "velmar/diagram/view/route_geometry.hpp"

#include "../draw_json_road.hpp"

namespace velmar::diagram {
namespace {
// Apart from the helpers of the other files the program is built with.
namespace ibd_test {

using common::JsonValue;

// The expected strings in the tests are compared with this text byte for byte, so the order of
// attributes and styles counts as much as their values.
std::string written(const SvgElement& element) {
  std::string out;
  write_svg_element(element, out);
  return out;
}

// Joins the elements with nothing between them, so a search in the result can find text from any
// element of the list.
std::string written(const std::vector<SvgElement>& elements) {
  std::string out;
  for (const SvgElement& element : elements) write_svg_element(element, out);
  return out;
}

// Uses EXPECT because ASSERT needs a function that returns void. Text that does not parse fails
// the test but still yields a default JsonValue, so the caller runs on with that.
JsonValue json(std::string_view text) {
  auto value = common::parse_json_value(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : JsonValue();
}

std::string attribute(const SvgElement& element, std::string_view name) {
  for (const auto& [key, value] : element.attributes) {
    if (key == name) return value;
  }
  return "<none>";
}

// Looks at the styles list and not the attributes. A connector can carry a stroke in both with
// different values, so a check has to pick the right helper.
std::string style(const SvgElement& element, std::string_view name) {
  for (const auto& [key, value] : element.styles) {
    if (key == name) return value;
  }
  return "<none>";
}

// Moves on by one character after a match, so overlapping matches count too: "aa" is found twice
// in "aaa". An empty part would match at each position and once more at the end.
std::size_t count(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Builds a node as the drawing code expects it after layout. The defaults, 200 by 140 at the
// origin, keep node coordinates and drawing coordinates equal.
LaidOutNode part(std::string id, std::string_view attributes, double x = 0, double y = 0, double w = 200,
                 double h = 140) {
  LaidOutNode node;
  node.id = std::move(id);
  // Copied from node.id because id itself was moved from on the line before.
  node.label = node.id;
  node.kind = "part";
  node.attributes = build_attribute_map(json(attributes));
  // The facts are read from the attributes just set, so this has to follow them. A test that
  // changed node.attributes later would leave node.part as it was; the tests change only the label
  // and the kind.
  node.part = read_interconnection_part_facts(node.attributes);
  node.x = x;
  node.y = y;
  node.width = w;
  node.height = h;
  return node;
}

// The elements of one class among a port list.
std::vector<const SvgElement*> of_class(const std::vector<SvgElement>& elements, std::string_view cls) {
  // The result points into the list passed in, so that list has to outlive it. The tests therefore
  // keep the drawn ports in a local before they ask for a class.
  std::vector<const SvgElement*> found;
  for (const SvgElement& element : elements) {
    // Compares the whole class attribute. An element with several classes is found only by the
    // full text, such as "ibd-part viz-node".
    if (attribute(element, "class") == cls) found.push_back(&element);
  }
  return found;
}

TEST(DrawPorts, StackedWithoutLayout) {
  // The index runs across both sides; out1 goes east, "IN2" west.
  const LaidOutNode node = part("p", R"({"ports":["in1","out1","IN2"]})");
  // 58 is the height of the first port and the null pointer means no layout. Rows are 26 apart and
  // an icon starts 5 before its port's point: index 1 sits at 58 + 26 = 84, so its icon has y = 84
  // - 5 = 79, and on the east side x = 200 - 5 = 195.
  const auto ports = draw_node_ports(node, 200, 58, LIGHT_THEME, nullptr);
  const auto icons = of_class(ports, "port-icon");
  // The loop below indexes icons up to 2, so a wrong count has to end the test here.
  ASSERT_EQ(icons.size(), 3u);
  const std::vector<std::tuple<std::string, std::string, std::string>> expected = {
      {"-5", "53", "WEST"}, {"195", "79", "EAST"}, {"-5", "105", "WEST"}};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(attribute(*icons[i], "x"), std::get<0>(expected[i])) << i;
    EXPECT_EQ(attribute(*icons[i], "y"), std::get<1>(expected[i])) << i;
    EXPECT_EQ(attribute(*icons[i], "data-port-side"), std::get<2>(expected[i])) << i;
    // No detail: no tooltip.
    EXPECT_EQ(style(*icons[i], "pointer-events"), "none");
    EXPECT_EQ(style(*icons[i], "cursor"), "default");
  }
  const auto labels = of_class(ports, "port-label");
  ASSERT_EQ(labels.size(), 3u);
  EXPECT_EQ(written(*labels[1]),
            "<text class=\"port-label\" data-port-name=\"out1\" data-port-side=\"EAST\" x=\"184\" y=\"78\" "
            "text-anchor=\"end\" paint-order=\"stroke fill\" stroke=\"#f6f7f9\" stroke-width=\"3\" "
            "stroke-linejoin=\"round\" style=\"font-family: monospace; font-size: 8px; font-weight: 500; fill: "
            "#374151; pointer-events: none; cursor: default;\">out1</text>");
  // A west label on a narrow node keeps 10 from the far edge.
  const auto narrow = draw_node_ports(part("n", R"({"ports":["in"]})"), 20, 58, LIGHT_THEME, nullptr);
  EXPECT_EQ(attribute(*of_class(narrow, "port-label").at(0), "x"), "10");
  // A part without ports gives an empty list, not an empty element.
  EXPECT_TRUE(draw_node_ports(part("e", "{}"), 200, 58, LIGHT_THEME, nullptr).empty());
}

TEST(DrawPorts, LayoutOrderAnchorsAndDetails) {
  InterconnectionLayoutNodeDto layout;
  layout.id = "p";
  // The first list is the west side and the second the east side. With a draw order, each side
  // counts its own rows: c is third overall but first in the east, so it sits at 58. Without a
  // layout the index would have run on across both sides.
  layout.port_draw_order = InterconnectionLayoutPortDrawOrder{{"a", "b"}, {"c", "d"}};
  layout.port_anchors.insert_or_assign("d", InterconnectionLayoutPortAnchor{200, 90, "west", std::nullopt});
  layout.port_anchors.insert_or_assign(
      "b", InterconnectionLayoutPortAnchor{0, 40, "EAST", InterconnectionLayoutPortLabel{12, 30, 40, 10, ""}});
  const LaidOutNode node = part("p", R"({"portDetails":[
      {"name":"a","id":"P.a","direction":"inout","attributes":{"scenePortId":"S.a"}},
      {"name":"b","direction":"in","conjugated":true,"portType":" Fuel ","multiplicity":"[0..*]"},
      {"name":"c","proxy":true,"id":"P.c","direction":"out"},
      {"name":"d","direction":"out","attributes":{"scenePortId":""}}]})");
  // Four ports are given, each for another path: a takes its place from the draw order, b and d
  // from anchors, and c is drawn as a dot because it is a proxy.
  const auto ports = draw_node_ports(node, 200, 58, LIGHT_THEME, &layout);
  const auto icons = of_class(ports, "port-icon");
  ASSERT_EQ(icons.size(), 3u);  // c is a proxy dot
  // a: west index 0, with a tooltip from its id.
  EXPECT_EQ(attribute(*icons[0], "data-tooltip-id"), "P.a");
  EXPECT_EQ(attribute(*icons[0], "aria-label"), "a; Direction: inout; Multiplicity: [1]; Qualified name: P.a");
  // The tooltip is a child element with one fact per line, while the aria label holds the same
  // facts on a single line. The multiplicity reads [1] although port a states none.
  ASSERT_EQ(icons[0]->children.size(), 1u);
  EXPECT_EQ(icons[0]->children[0].text, "a\nDirection: inout\nMultiplicity: [1]\nQualified name: P.a");
  // b: its anchor's side wins; no id and no scene id: no tooltip.
  EXPECT_EQ(attribute(*icons[1], "data-port-side"), "EAST");
  // An anchor at x = 0 stays at x = 0 even though the side says EAST. The side decides which way
  // the port faces, not where it is drawn.
  EXPECT_EQ(attribute(*icons[1], "x"), "-5");
  EXPECT_EQ(attribute(*icons[1], "y"), "35");
  EXPECT_EQ(attribute(*icons[1], "data-tooltip-id"), "<none>");
  // d: a side in lower case is ignored; the anchor point still holds.
  EXPECT_EQ(attribute(*icons[2], "data-port-side"), "EAST");
  EXPECT_EQ(attribute(*icons[2], "x"), "195");
  EXPECT_EQ(attribute(*icons[2], "y"), "85");
  const auto dots = of_class(ports, "proxy-node");
  ASSERT_EQ(dots.size(), 1u);
  EXPECT_EQ(written(*dots[0]), "<circle class=\"proxy-node\" data-port-name=\"c\" data-port-side=\"EAST\" cx=\"200\" "
                               "cy=\"58\" r=\"3.5\" style=\"fill: #374151;\"></circle>");
  const auto arrows = of_class(ports, "port-direction");
  ASSERT_EQ(arrows.size(), 3u);  // a, b, d; the proxy port has none
  // The shaft runs 3 to each side of the port's point (0, 58), and each head goes back 2.2 and out
  // 2.2 from its tip: from 3 to 0.8, and from 58 to 55.8 and 60.2. An "inout" port gets a head at
  // both ends; the others get one.
  EXPECT_EQ(attribute(*arrows[0], "d"), "M-3,58L3,58M0.8,55.8L3,58L0.8,60.2M-0.8,55.8L-3,58L-0.8,60.2");
  // b is "in" on the east side, d "out" on the east side.
  EXPECT_EQ(attribute(*arrows[1], "d"), "M-3,40L3,40M-0.8,37.8L-3,40L-0.8,42.2");
  EXPECT_EQ(attribute(*arrows[2], "d"), "M197,90L203,90M200.8,87.8L203,90L200.8,92.2");
  const auto labels = of_class(ports, "port-label");
  ASSERT_EQ(labels.size(), 4u);
  // b's box has no text: the conjugated label, in the box.
  EXPECT_EQ(labels[1]->text, "b : ~Fuel");
  // The label box is {12, 30, 40, 10}: x is taken as it stands, the baseline 39 lies inside the
  // box, and the width 40 becomes textLength, which makes the viewer fit the text to the space the
  // layout reserved.
  EXPECT_EQ(attribute(*labels[1], "x"), "12");
  EXPECT_EQ(attribute(*labels[1], "y"), "39");
  EXPECT_EQ(attribute(*labels[1], "textLength"), "40");
  EXPECT_EQ(attribute(*labels[1], "lengthAdjust"), "spacingAndGlyphs");
  // The first two arguments are the port's point and the third the direction along x. The tip lies
  // 3 ahead, at 10 + 3 = 13, and the head's ends at 13 - 2.2 = 10.8.
  EXPECT_EQ(port_direction_arrowhead(10, 20, 1), "M10.8,17.8L13,20L10.8,22.2");
  // The name is trimmed, and the type is left out of the label because the port is not conjugated.
  // Compare "b : ~Fuel" above.
  EXPECT_EQ(port_label_text(json(R"({"name":" x ","conjugated":false,"portType":"T"})")), "x");
  // Empty texts count as missing. The empty outer portType gives way to "Q" in the nested
  // attributes, the empty multiplicity becomes [1], and the empty ids leave no "Qualified name"
  // line.
  EXPECT_EQ(format_tooltip_text(build_port_tooltip(read_interconnection_port_facts(json(
                R"({"name":"p","portType":"","attributes":{"portType":"Q","multiplicity":"","semanticId":"","scenePortId":""}})")))),
            "p\nType: Q\nMultiplicity: [1]");
  // The aria label reads each line break as "; ".
  for (const auto& [text, label] : std::vector<std::pair<std::string, std::string>>{
           {"", ""}, {"p", "p"}, {"p\nType: Q", "p; Type: Q"}, {"\n", "; "}, {"a\n\nb\n", "a; ; b; "}}) {
    EXPECT_EQ(tooltip_aria_label(text), label) << text;
  }
}

// Ports "fuel in" and "fuel_in" of one part meet in one sanitised id; the
// per-view table keeps them apart and each is drawn at its own anchor.
TEST(DrawPorts, CollidingNamesKeepTheirOwnAnchors) {
  const JsonValue view = json(R"({"view":"interconnection-view","nodes":[
      {"id":"tank","label":"tank","kind":"part","attributes":{"portDetails":[{"name":"fuel in"},{"name":"fuel_in"}]}}]})");
  // The table is built from the view's JSON and the node drawn below from a second copy of the
  // same ports. Both have to name the same node and ports, or the lookups would not meet.
  const LayoutIdTable table = build_layout_id_table(view);
  const std::string first(table.port_layout_id("tank", "fuel in"));
  const std::string second(table.port_layout_id("tank", "fuel_in"));
  // Needed before the rest makes sense: with equal ids the second insert_or_assign below would
  // replace the first anchor, and the two ports could no longer be told apart.
  ASSERT_NE(first, second);
  const LaidOutNode node = part("tank", R"({"portDetails":[{"name":"fuel in"},{"name":"fuel_in"}]})");
  // Anchors keyed by the whole id or by the port's own part of it.
  for (const bool whole : {true, false}) {
    InterconnectionLayoutNodeDto layout;
    layout.id = "tank";
    // A whole port id starts with the node's layout id and "__port__". Cutting that many
    // characters leaves the port's own part, the shorter form of key used in the second round.
    const std::string prefix = std::string(table.node_layout_id("tank")) + "__port__";
    const std::string a = whole ? first : first.substr(prefix.size());
    const std::string b = whole ? second : second.substr(prefix.size());
    layout.port_anchors.insert_or_assign(a, InterconnectionLayoutPortAnchor{0, 60, "WEST", std::nullopt});
    layout.port_anchors.insert_or_assign(b, InterconnectionLayoutPortAnchor{200, 90, "EAST", std::nullopt});
    // The table goes in as the last argument. Through it the drawing code gets from a port's name
    // to the layout id under which the anchor is stored.
    const auto drawn = draw_node_ports(node, 200, 58, LIGHT_THEME, &layout, &table);
    const auto icons = of_class(drawn, "port-icon");
    ASSERT_EQ(icons.size(), 2u);
    EXPECT_EQ(attribute(*icons[0], "data-port-name"), "fuel in");
    // Each icon lies 5 up and 5 left of its own anchor: (0, 60) gives -5,55 and (200, 90) gives
    // 195,85. Had both ports found one anchor, these two would be equal.
    EXPECT_EQ(attribute(*icons[0], "x") + "," + attribute(*icons[0], "y"), "-5,55") << whole;
    EXPECT_EQ(attribute(*icons[1], "x") + "," + attribute(*icons[1], "y"), "195,85") << whole;
  }
}

TEST(DrawParts, OutlinesLabelsRowsAndMarkers) {
  // No attributes: notation unsupported, no typing line, ports from 58.
  LaidOutNode bare = part("b", R"({"ports":["in"]})", 0, 0, 0, 0);
  // An empty kind still gets the «part» heading checked below. The zero width and height passed
  // above are replaced by 280 by 140.
  bare.kind.clear();
  const GraphNodeElements drawn = draw_graph_node(bare, false, LIGHT_THEME, nullptr);
  // The four elements are the outline, the header band and two texts, the heading and the name.
  // Later checks rely on this order when they index the body.
  ASSERT_EQ(drawn.body.size(), 4u);
  EXPECT_EQ(written(drawn.body[0]),
            "<rect width=\"280\" height=\"140\" rx=\"4\" class=\"graph-node-background\" data-original-stroke=\"#374151\" "
            "data-original-width=\"3px\" style=\"fill: #ffffff; stroke: #374151; stroke-width: 3px; "
            "stroke-dasharray: 3,3;\"></rect>");
  EXPECT_EQ(written(drawn.body[1]),
            "<rect class=\"node-header\" x=\"1\" y=\"1\" width=\"278\" height=\"36\" rx=\"3\" style=\"fill: "
            "#eef0f4;\"></rect>");
  EXPECT_EQ(drawn.body[2].text, "\xC2\xABpart\xC2\xBB");
  // The heading is centred on the replaced width: 280 / 2 = 140. The stored width of 0 would have
  // put it at 0.
  EXPECT_EQ(attribute(drawn.body[2], "x"), "140");
  EXPECT_EQ(attribute(*of_class(drawn.ports, "port-icon").at(0), "y"), "53");

  // One row gives a node's attributes and kind, followed by the outline and header values expected
  // for them.
  struct Case {
    const char* attributes;
    const char* kind;
    std::string rx, width, dash, header_height;
  };
  for (const Case& c : std::vector<Case>{
           {R"({"isPackageContainer":true,"notationRole":"namespace"})", "package", "8", "1.5px", "none", "27"},
           {R"({"isSyntheticContainer":true,"isReference":true})", "package", "8", "1.5px", "2,4", "27"},
           {R"({"_isLayoutContainer":true,"notationRole":"annotation"})", "package", "8", "1.5px", "4,4", "27"},
           {R"({"notationRole":"definition","partType":"Engine"})", "part_def", "0", "2px", "none", "48"},
           {R"({"notationRole":"usage","authoredReference":true})", "part", "8", "3px", "2,4", "36"},
           {R"({"notationRole":"usage"})", "part", "8", "3px", "none", "36"},
       }) {
    LaidOutNode node = part("n", c.attributes);
    // Set after part() has run, which is enough because the facts are read from the attributes and
    // not from the kind.
    node.kind = c.kind;
    const GraphNodeElements elements = draw_graph_node(node, false, DARK_THEME, nullptr);
    EXPECT_EQ(attribute(elements.body[0], "rx"), c.rx) << c.attributes;
    EXPECT_EQ(style(elements.body[0], "stroke-width"), c.width) << c.attributes;
    EXPECT_EQ(style(elements.body[0], "stroke-dasharray"), c.dash) << c.attributes;
    EXPECT_EQ(attribute(elements.body[1], "height"), c.header_height) << c.attributes;
    // The header sits 1 inside the outline, so its corner radius is 1 smaller: 8 gives 7. A
    // definition's square corner stays at 0 and does not go below it.
    EXPECT_EQ(attribute(elements.body[1], "rx"), c.rx == "0" ? "0" : "7") << c.attributes;
  }
  // A definition with a typing line: «part def», ": Engine", ports from 70.
  LaidOutNode typed = part("t", R"({"notationRole":"definition","partType":"Engine","ports":["x"]})");
  // The typing line makes the header 12 taller, 48 instead of 36, and the first port moves down by
  // the same 12, from 58 to 70. Its icon therefore starts at 65.
  typed.kind = "part_def";
  const GraphNodeElements typed_drawn = draw_graph_node(typed, true, LIGHT_THEME, nullptr);
  EXPECT_EQ(typed_drawn.body[2].text, "\xC2\xABpart def\xC2\xBB");
  EXPECT_EQ(typed_drawn.body[4].text, ": Engine");
  // The second argument of draw_graph_node is true here. It changes the outline's colour and
  // raises a definition's width from 2px, as in the table above, to 3px.
  EXPECT_EQ(style(typed_drawn.body[0], "stroke"), "#d97706");
  EXPECT_EQ(style(typed_drawn.body[0], "stroke-width"), "3px");
  EXPECT_EQ(attribute(*of_class(typed_drawn.ports, "port-icon").at(0), "y"), "65");

  // Containers are labelled with their item kind.
  LaidOutNode wheel = part("w", R"({"isSyntheticContainer":true})");
  // The label is set apart from the id to show which of the two a container displays.
  wheel.label = "Wheel";
  wheel.kind = "item def";
  EXPECT_EQ(draw_graph_node(wheel, false, LIGHT_THEME, nullptr).body[2].text, "\xC2\xABitem def\xC2\xBB Wheel");
  wheel.kind = "part def";
  // For "part def" the container shows its bare label, while "item def" above puts the kind in
  // front of it.
  EXPECT_EQ(draw_graph_node(wheel, false, LIGHT_THEME, nullptr).body[2].text, "Wheel");
  EXPECT_EQ(attribute(draw_graph_node(wheel, false, LIGHT_THEME, nullptr).body[2], "y"), "18");

  // Member rows: eight at most, a nameless item keeps its slot, 28 units
  // whole, 29 cut to 27 and "...".
  const std::string row28(21, 'x');  // "[part] " + 21 = 28
  // The test puts this name behind "[state] ", which is 8 units long, so the row comes to 30 and
  // is over the limit. The 27 units kept are those 8 and 19 of the name, with "..." after them.
  const std::string row29(22, 'x');
  // Ten children are given. The first eight take the slots, and the second of these has no name,
  // so seven texts are drawn and "9" and "10" are left out.
  LaidOutNode rows = part("r", (R"({"notationRole":"usage","children":[)"
                                R"({"type":"PartUsage","name":")" + row28 + R"("},{"type":"AttributeUsage"},)"
                                R"({"type":"StateUsage","name":")" + row29 + R"("},{"name":"plain"},)"
                                R"({"name":"5"},{"name":"6"},{"name":"7"},{"name":"8"},{"name":"9"},{"name":"10"}]})")
                                   .c_str());
  const GraphNodeElements with_rows = draw_graph_node(rows, false, LIGHT_THEME, nullptr);
  std::vector<std::string> texts;
  std::vector<std::string> ys;
  // The first four elements are the outline, the header, the heading and the name, so the member
  // rows start at 4. Each text is dereferenced, which requires that all elements from here on
  // carry one.
  for (std::size_t i = 4; i < with_rows.body.size(); ++i) {
    texts.push_back(*with_rows.body[i].text);
    ys.push_back(attribute(with_rows.body[i], "y"));
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"[part] " + row28, "[state] " + std::string(19, 'x') + "...", "plain", "5",
                                             "6", "7", "8"}));
  // Rows are 12 apart from 46. The jump from 46 to 70 is the slot at 58 that the nameless
  // attribute holds.
  EXPECT_EQ(ys, (std::vector<std::string>{"46", "70", "82", "94", "106", "118", "130"}));

  // Hidden parts and the disclosure control.
  for (const auto& [closed, tooltip] : std::vector<std::pair<std::string, std::string>>{
           {"1", "1 inner part not shown"}, {"3", "3 inner parts not shown"}, {"0", ""}, {"-1", ""}, {"1.5", ""},
           {"\"3\"", ""}}) {
    // The value is pasted in as raw JSON, so the list can hold numbers and a quoted text alike.
    // Only a whole number above zero gives a marker: 0, -1, 1.5 and "3" as text give none.
    const GraphNodeElements marked = draw_graph_node(part("m", R"({"closedParts":)" + closed + "}"), false, LIGHT_THEME, nullptr);
    const std::string text = written(marked.body);
    // Compares two yes or no answers, so one line covers both the cases with a marker and those
    // without.
    EXPECT_EQ(text.find("class=\"elided-content\"") != std::string::npos, !tooltip.empty()) << closed;
    if (!tooltip.empty()) { EXPECT_NE(text.find("<title>" + tooltip + "</title>"), std::string::npos) << closed; }
  }
  for (const auto& [state, drawn_control] : std::vector<std::pair<std::string, bool>>{
           {"collapsed", true}, {"expanded", true}, {"Collapsed", false}, {"open", false}}) {
    const GraphNodeElements toggled =
        draw_graph_node(part("d", R"({"disclosure":")" + state + "\"}"), false, LIGHT_THEME, nullptr);
    // The control is the last element of the body when it is drawn. The state has to match
    // exactly, including its case, so "Collapsed" gives no control.
    EXPECT_EQ(attribute(toggled.body.back(), "class") == "general-node-toggle sysml-disclosure", drawn_control) << state;
  }
}

TEST(DrawParts, NodeLayerOrderAndOverlays) {
  // The parts are listed out of depth order, and the container comes last with the greatest depth,
  // so input order alone cannot produce the expected result.
  std::vector<LaidOutNode> nodes = {part("two", R"({"_layoutDepth":2})"), part("zero", R"({"_layoutDepth":0,"ports":["p"]})"),
                                    part("one", R"({"_layoutDepth":1.0})"),
                                    part("box", R"({"isSyntheticContainer":true,"_layoutDepth":3})", 5, 6, 0, -5)};
  const InterconnectionNodeLayers layers = draw_interconnection_nodes(nodes, LIGHT_THEME, nullptr);
  std::vector<std::string> order;
  for (const SvgElement& group : layers.nodes.children) order.push_back(attribute(group, "data-node-id"));
  // The container comes first in spite of its depth of 3, and the parts follow by rising depth. In
  // SVG later elements are painted over earlier ones, so a container drawn late would cover its
  // parts.
  EXPECT_EQ(order, (std::vector<std::string>{"box", "zero", "one", "two"}));
  EXPECT_EQ(attribute(layers.nodes.children[0], "class"), "ibd-part viz-node viz-node--container ibd-container");
  // The size given was 0 by -5. Neither a zero nor a negative size is used; the bounds show 280 by
  // 140 at the node's own position.
  EXPECT_EQ(attribute(layers.nodes.children[0], "data-bounds"), "5,6,280,140");
  EXPECT_EQ(attribute(layers.nodes.children[1], "class"), "ibd-part viz-node viz-node--unsupported");
  // Ports go in a layer of their own. Just one of the four nodes has a port, so the layer has one
  // child, and with no ports at all there is no layer.
  ASSERT_TRUE(layers.port_overlays.has_value());
  EXPECT_EQ(attribute(*layers.port_overlays, "pointer-events"), "none");
  ASSERT_EQ(layers.port_overlays->children.size(), 1u);
  EXPECT_EQ(attribute(layers.port_overlays->children[0], "data-node-id"), "zero");
  EXPECT_FALSE(draw_interconnection_nodes({part("a", "{}")}, LIGHT_THEME, nullptr).port_overlays.has_value());
}

TEST(DrawFrames, LayoutContainersAndPackageGroups) {
  // Part a has no width and b lies lower right of it. The group frames below are computed from the
  // bounds of these two.
  const std::vector<LaidOutNode> nodes = {part("a", "{}", 100, 50, 0, 60), part("b", "{}", 500, 40, 120, 80)};
  // The first container has the id of a node that is drawn, so it gets no frame of its own. "c"
  // matches no node and is framed.
  std::vector<InterconnectionLayoutContainerDto> containers = {{{0, 0, 10, 10}, "a", "A"},
                                                                  {{10.5, 20, 300, 200}, "c", "Cab"}};
  const auto from_layout = render_ibd_container_frames({}, nodes, DARK_THEME, containers);
  ASSERT_TRUE(from_layout.has_value());
  EXPECT_EQ(written(*from_layout),
            "<g class=\"ibd-containers\"><g class=\"ibd-part ibd-container\" transform=\"translate(10.5,20)\" "
            "data-element-name=\"Cab\"><rect width=\"300\" height=\"200\" rx=\"14\" fill=\"none\" stroke=\"#d4d4d4\" "
            "stroke-width=\"1.4\" stroke-dasharray=\"6,4\" opacity=\"0.7\"></rect><text x=\"12\" y=\"20\" "
            "fill=\"#a3a3a3\" font-size=\"11\">Cab</text></g></g>");
  const JsonValue meta = json(R"({"packageContainerGroups":[{"memberIds":["zz"]},
      {"name":"P","memberIds":["a","b",4]},{"name":3,"label":"L","memberIds":["a"]},{"id":"only-id","memberIds":["b"]}]})");
  // The first group names no existing part, and the list of the second holds a number among the
  // ids. Neither stops the other groups from being read.
  const std::vector<PackageContainerGroup> groups = read_interconnection_meta(meta).package_groups;
  // Every layout container a node: no frame, and the groups are not tried.
  EXPECT_FALSE(render_ibd_container_frames(groups, nodes, LIGHT_THEME, {{{0, 0, 1, 1}, "a", "A"}}).has_value());
  const auto from_groups = render_ibd_container_frames(groups, nodes, LIGHT_THEME, {});
  ASSERT_TRUE(from_groups.has_value());
  // Four groups go in and three frames come out: the group whose only member "zz" is not drawn has
  // no bounds to frame.
  ASSERT_EQ(from_groups->children.size(), 3u);
  // The frame keeps 26 around its members. Their bounds run from (100, 40) to (620, 120), so it
  // starts at 100 - 26 = 74 and 40 - 26 = 14, and is 520 + 52 = 572 wide and 80 + 52 = 132 high.
  EXPECT_EQ(attribute(from_groups->children[0], "transform"), "translate(74,14)");
  EXPECT_EQ(attribute(from_groups->children[0].children[0], "width"), "572");
  EXPECT_EQ(attribute(from_groups->children[0].children[0], "height"), "132");
  // This group's name is the number 3. It becomes an empty text, and the "label" beside it is not
  // used instead.
  EXPECT_EQ(attribute(from_groups->children[1], "data-element-name"), "");
  // With no name given, the group's id stands in for it.
  EXPECT_EQ(attribute(from_groups->children[2], "data-element-name"), "only-id");
  // Metadata that is not an object and an empty group list both end the same way, with no frames
  // element at all.
  EXPECT_FALSE(render_ibd_container_frames(read_interconnection_meta(json("[]")).package_groups, nodes, LIGHT_THEME, {}).has_value());
  EXPECT_FALSE(render_ibd_container_frames(read_interconnection_meta(json(R"({"packageContainerGroups":[]})")).package_groups, nodes, LIGHT_THEME, {}).has_value());
}

// Builds an edge whose kind is "connection" unless told otherwise. Passing std::nullopt leaves the
// kind unset, which is not the same as passing an empty text; both are tested below.
LaidOutEdge connector(std::string id, std::string source, std::string target, std::string_view attributes,
                      std::optional<std::string> kind = std::string("connection"), std::string label = "") {
  LaidOutEdge edge;
  edge.id = std::move(id);
  edge.source = std::move(source);
  edge.target = std::move(target);
  edge.label = std::move(label);
  edge.edge_kind = std::move(kind);
  edge.attributes = build_attribute_map(json(attributes));
  // Reads the attributes set just above, so the two lines cannot change places.
  edge.connector = read_interconnection_connector_facts(edge.attributes);
  return edge;
}

TEST(DrawLegend, WorkedExampleAndEdgeCases) {
  const std::vector<std::string> meta = read_interconnection_meta(json(R"({"portFamilies":["Alpha","Beta","Gamma"]})")).port_families;
  const std::vector<LaidOutEdge> edges = {
      connector("1", "a", "b", R"({"typedProjection":true,"portFamily":2})"),
      connector("2", "a", "b", R"({"typedProjection":true,"portFamily":0})"),
      connector("3", "a", "b", R"({"typedProjection":true,"portFamily":2})"),
      connector("4", "a", "b", R"({"typedProjection":true})"),
      connector("5", "a", "b", R"({"typedProjection":false,"portFamily":1})"),
      connector("6", "a", "b", R"({"typedProjection":true,"portFamily":1})", std::string("Connection")),
  };
  // Edges 1 to 3 use families 2 and 0, which gives two rows however often a family occurs. Edge 4
  // has no family and adds the last row. Edge 5 is not a typed projection, and edge 6 has the kind
  // "Connection" with a capital, so neither counts and "Beta" is missing.
  const auto legend = render_port_family_legend(meta, edges, LIGHT_THEME, 40, 300);
  ASSERT_TRUE(legend.has_value());
  // The title takes 22 and each row 18. With three rows below a top of 300 that is 300 + 22 + 3 *
  // 18 = 376.
  EXPECT_EQ(legend->bottom, 376);
  EXPECT_EQ(written(legend->element),
            "<g class=\"ibd-port-legend\"><text class=\"ibd-port-legend-title\" x=\"40\" y=\"311\" style=\"font-size: "
            "11px; font-weight: 700; fill: #111827;\">Port families</text><line class=\"ibd-port-legend-swatch\" "
            "x1=\"40\" y1=\"328\" x2=\"58\" y2=\"328\" style=\"stroke: #1d4ed8; stroke-width: 3;\"></line><text "
            "class=\"ibd-port-legend-label\" x=\"64\" y=\"332.5\" style=\"font-size: 11px; fill: "
            "#6b7280;\">Alpha</text><line class=\"ibd-port-legend-swatch\" x1=\"40\" y1=\"346\" x2=\"58\" y2=\"346\" "
            "style=\"stroke: #0f766e; stroke-width: 3;\"></line><text class=\"ibd-port-legend-label\" x=\"64\" "
            "y=\"350.5\" style=\"font-size: 11px; fill: #6b7280;\">Gamma</text><line class=\"ibd-port-legend-swatch\" "
            "x1=\"40\" y1=\"364\" x2=\"58\" y2=\"364\" style=\"stroke: #374151; stroke-width: 3;\"></line><text "
            "class=\"ibd-port-legend-label\" x=\"64\" y=\"368.5\" style=\"font-size: 11px; fill: #6b7280;\">No common "
            "port type</text></g>");
  // Only untyped families: the title and "No common port type".
  const auto untyped = render_port_family_legend({}, {edges[3]}, DARK_THEME, 0, 10);
  ASSERT_TRUE(untyped.has_value());
  EXPECT_EQ(untyped->bottom, 50);
  // The title is one element, and a row adds two, its line and its label.
  EXPECT_EQ(untyped->element.children.size(), 3u);
  EXPECT_EQ(style(untyped->element.children[1], "stroke"), "#d4d4d4");
  // Texts, negatives and fractions set the flag; an index past the list
  // with the flag clear draws nothing.
  for (const char* family : {"\"1\"", "-1", "1.5"}) {
    const auto flagged = render_port_family_legend(
        meta, {connector("x", "a", "b", std::string(R"({"typedProjection":true,"portFamily":)") + family + "}")},
        LIGHT_THEME, 0, 0);
    ASSERT_TRUE(flagged.has_value()) << family;
    // One row besides the title: the family value is not taken as an index, so the connector
    // counts as having no common port type.
    EXPECT_EQ(flagged->element.children.size(), 3u) << family;
  }
  EXPECT_FALSE(render_port_family_legend(meta, {connector("x", "a", "b", R"({"typedProjection":true,"portFamily":9})")},
                                         LIGHT_THEME, 0, 0)
                   .has_value());
  // Rows in family-list order; a non-text item does not count; thirteen
  // families share twelve colours.
  const auto ordered = render_port_family_legend(
      read_interconnection_meta(json(R"({"portFamilies":[7,"f0","f1","f2","f3","f4","f5"]})")).port_families,
      {connector("x", "a", "b", R"({"typedProjection":true,"portFamily":5})"),
       connector("y", "a", "b", R"({"typedProjection":true,"portFamily":1})"),
       connector("z", "a", "b", R"({"typedProjection":true,"portFamily":3})")},
      DARK_THEME, 0, 0);
  ASSERT_TRUE(ordered.has_value());
  // Labels stand at the even indices from 2 on. The number 7 is dropped when the list is read, so
  // "f0" has index 0 and family 5 is "f5". The edges name 5, 1 and 3, yet the rows come out as 1,
  // 3 and 5.
  EXPECT_EQ(ordered->element.children[2].text, "f1");
  EXPECT_EQ(ordered->element.children[4].text, "f3");
  EXPECT_EQ(ordered->element.children[6].text, "f5");
  EXPECT_EQ(style(ordered->element.children[1], "stroke"), "#fbbf24");
  // The list is left open here. The loop adds its items with a comma before all but the first, and
  // the closing brackets are added where the text is parsed.
  std::string thirteen = R"({"portFamilies":[)";
  std::vector<LaidOutEdge> all;
  for (int i = 0; i < 13; ++i) {
    thirteen += (i ? "," : "") + std::string("\"F") + std::to_string(i) + "\"";
    all.push_back(connector("e" + std::to_string(i), "a", "b",
                            R"({"typedProjection":true,"portFamily":)" + std::to_string(i) + "}"));
  }
  const auto repeated = render_port_family_legend(read_interconnection_meta(json(thirteen + "]}")).port_families, all, LIGHT_THEME, 0, 0);
  ASSERT_TRUE(repeated.has_value());
  EXPECT_EQ(repeated->element.children.back().text, "Colours repeat: 13 families share 12 colours.");
  // 22 for the title, 18 for each of the 13 rows and another 18 for the note on repeated colours.
  EXPECT_EQ(repeated->bottom, 22 + 18 * 13 + 18);
}

// A view of two parts with one connector per case, drawn by the connector
// renderer.
struct ConnectorCase {
  // An edge names its source and target by the ids of these parts, and an edge with an unknown end
  // is not drawn.
  std::vector<LaidOutNode> nodes;
  std::vector<LaidOutEdge> edges;
  // A route belongs to the edge whose id it carries. Its points are in the same coordinates as the
  // parts.
  std::vector<InterconnectionLayoutEdgeDto> routes;
};

std::vector<SvgElement> draw_case(const ConnectorCase& c, const Theme& theme = LIGHT_THEME) {
  // The first element returned holds the connectors. A second one with the labels follows only if
  // at least one label was placed, so tests check the size before they read it.
  return draw_interconnection_view(c.edges, index_records_by_id(c.nodes), c.routes, {}, theme);
}

TEST(DrawConnectors, KindsColoursAndDoubledStroke) {
  // Seven edges cover the kinds and two reasons for leaving an edge out: "missing" ends at a part
  // that does not exist, and "one-point" has a route without a segment.
  ConnectorCase c;
  c.nodes = {part("a", "{}", 0, 0, 10, 10), part("b", "{}", 400, 0, 10, 10)};
  c.edges = {connector("r", "a", "b", "{}", std::string("reference")),
             connector("h", "a", "b", "{}", std::string("hierarchy")),
             connector("c", "a", "b", R"({"typedProjection":true,"portFamily":13,"portFamilyLabel":"Fuel"})"),
             connector("m", "a", "b", R"({"typedProjection":true,"portFamily":3.0})"),
             connector("e", "a", "b", "{}", std::string("")),
             connector("missing", "a", "nowhere", "{}"),
             connector("one-point", "a", "b", "{}")};
  for (const LaidOutEdge& edge : c.edges) c.routes.push_back({edge.id, {{0, 100}, {200, 100}}});
  // Replaces the route of the last edge, so "one-point" has to stay at the end of the list above.
  c.routes.back().route_points = {{5, 5}};
  const auto layers = draw_case(c, DARK_THEME);
  ASSERT_EQ(layers.size(), 1u);
  const SvgElement& group = layers[0];
  ASSERT_EQ(group.children.size(), 10u);  // five connectors, path and hit target each
  // The stroke appears as an attribute and again in the style. In CSS the style wins over the
  // attribute, so the visible width is 2 and not 1.6.
  EXPECT_EQ(written(group.children[0]),
            "<path class=\"ibd-connector viz-edge viz-edge--reference\" d=\"M0,100L200,100\" data-connector-id=\"r\" "
            "data-source=\"a\" data-target=\"b\" data-type=\"reference\" data-edge-id=\"r\" "
            "data-base-stroke-width=\"2\" stroke=\"#d4d4d4\" stroke-width=\"1.6\" style=\"fill: none; stroke: "
            "#d4d4d4; stroke-width: 2; opacity: 0.9; stroke-dasharray: 4,4; marker-start: "
            "url(#ibd-connection-dot); marker-end: url(#ibd-connection-dot);\"></path>");
  EXPECT_EQ(attribute(group.children[1], "class"), "viz-edge-hit-target");
  // Each connector takes two places, its path and then its hit target, so the paths are at 0, 2,
  // 4, 6 and 8.
  const SvgElement& hierarchy = group.children[2];
  EXPECT_EQ(style(hierarchy, "stroke-width"), "1.4");
  EXPECT_EQ(attribute(hierarchy, "stroke"), "<none>");
  EXPECT_EQ(attribute(hierarchy, "data-notation-status"), "unsupported");
  EXPECT_EQ(style(hierarchy, "stroke-dasharray"), "2,4");
  const SvgElement& family = group.children[4];
  // The palette has twelve colours, and family 13 wraps round to 13 - 12 = 1. It is the same
  // colour as the swatch of family 1 in the dark legend above.
  EXPECT_EQ(style(family, "stroke"), "#fbbf24");
  // The attribute keeps the theme's plain connector colour while the style carries the family's.
  EXPECT_EQ(attribute(family, "stroke"), "#d4d4d4");
  EXPECT_EQ(attribute(family, "data-port-family"), "13");
  EXPECT_EQ(attribute(family, "data-port-type"), "Fuel");
  EXPECT_EQ(style(family, "marker-end"), "<none>");
  // A family written as 3.0 is not taken as an index: there is no family attribute, and the stroke
  // stays in the plain colour.
  EXPECT_EQ(attribute(group.children[6], "data-port-family"), "<none>");
  EXPECT_EQ(style(group.children[6], "stroke"), "#d4d4d4");
  // An empty kind is kept as it is, so the class ends in two hyphens.
  EXPECT_EQ(attribute(group.children[8], "class"), "ibd-connector viz-edge viz-edge--");
  // With no parts in the index no edge has both its ends, so nothing is drawn, but the group
  // itself is still returned.
  EXPECT_TRUE(draw_interconnection_view(c.edges, {}, c.routes, {}, LIGHT_THEME)[0].children.empty());
}

TEST(DrawConnectors, LabelTexts) {
  struct Case {
    const char* label;
    const char* kind;
    const char* attributes;
    const char* shown;
  };
  // In these rows a plain connection shows its own label only when relationType is "custom". The
  // general words "Connection" and "ref" stay hidden even then, and "CoNNector" is hidden,
  // whatever its case, only for a typed projection. A flow shows its item type and an interface
  // its interface name in place of the label.
  for (const Case& c : std::vector<Case>{
           {"Connection", "connection", R"({"relationType":"custom"})", ""},
           {"ref", "connection", R"({"relationType":"custom"})", ""},
           {"power", "connection", R"({"relationType":"custom"})", "power"},
           {"power", "connection", R"({"relationType":"connection"})", ""},
           {"power", "connection", "{}", ""},
           {"x", "flow", R"({"itemType":" Fuel "})", "Fuel"},
           {"x", "interface", R"({"interfaceName":"Plug","relationType":"interface"})", "Plug"},
           {"CoNNector", "connection", R"({"typedProjection":true,"relationType":"custom"})", ""},
           {"CoNNector", "connection", R"({"relationType":"custom"})", "CoNNector"},
           {"  spaced  ", "connection", R"({"relationType":"custom"})", "spaced"},
       }) {
    EXPECT_EQ(connector_label_text(connector("e", "a", "b", c.attributes, std::string(c.kind), c.label),
                                   connector_kind_of(c.kind)),
              c.shown)
        << c.label << " " << c.attributes;
  }
  // Eighteen units fit whole. The nineteenth brings the cut to 17 units and "...", so the
  // shortened text is longer than the limit in characters.
  EXPECT_EQ(shorten_connector_label("123456789012345678"), "123456789012345678");
  EXPECT_EQ(shorten_connector_label("1234567890123456789"), "12345678901234567...");
  // With no edge kind set, the kind is taken from the label, and "binding" is reduced to "bind".
  EXPECT_EQ(connector_kind(connector("e", "a", "b", "{}", std::nullopt, "binding")), "bind");
}

TEST(DrawConnectors, Tooltips) {
  const std::vector<LaidOutNode> nodes = {part("a", "{}"), part("b", "{}")};
  const LaidOutNodeIndex index = index_records_by_id(nodes);
  // The target "missing" is not in the index, so these cases also show that an unknown end is
  // named by its bare id.
  const auto tooltip = [&](std::string_view attributes, std::string label = "") {
    return format_tooltip_text(build_interconnection_edge_tooltip(
        connector("e", "a", "missing", attributes, std::string("connection"), std::move(label)), index));
  };
  // The heading follows relationType and not the edge kind "connection". The port id serves as the
  // resolved source, and where no target port is given the target id is used.
  EXPECT_EQ(tooltip(R"({"relationType":"Binding","sourcePortId":"a.p","targetId":"t","semanticId":"S"})"),
            "Bind\nFrom: a\nTo: missing\nResolved source: a.p\nResolved target: t\nSemantic ID: S");
  EXPECT_EQ(tooltip("{}", "wire"), "Connection\nName: wire\nFrom: a\nTo: missing");
  // "::" is read as a dot and the last two segments are shown: "a.b.c" gives "b.c". The prefix
  // "occ:" is dropped only in lower case. A text with an empty segment, as in "x..y" or "::a::b",
  // is not shortened.
  for (const auto& [expression, shown] : std::vector<std::pair<std::string, std::string>>{
           {"occ:Vehicle::engine.fuelPort", "engine.fuelPort"},
           {"Vehicle::engine", "Vehicle.engine"},
           {"a.b.c", "b.c"},
           {"OCC:a.b", "OCC:a.b"},
           {"x..y", "x..y"},
           {"::a::b", ".a.b"}}) {
    EXPECT_EQ(tooltip(R"({"sourceExpression":")" + expression + R"("})"), "Connection\nFrom: " + shown + "\nTo: missing")
        << expression;
  }
}

TEST(DrawConnectors, LabelPlacementWorkedExamples) {
  // Draws one connector with the given route and label. Its parts lie a thousand units away, so
  // they cannot push the label aside and only the route decides where it goes.
  const auto labelled = [](std::vector<Point> route, std::string label, bool typed) {
    ConnectorCase c;
    c.nodes = {part("a", "{}", -1000, -1000, 10, 10), part("b", "{}", 1000, 1000, 10, 10)};
    c.edges = {connector("e", "a", "b",
                         std::string(R"({"relationType":"custom","typedProjection":)") + (typed ? "true" : "false") + "}",
                         std::string("connection"), std::move(label))};
    c.routes = {{"e", std::move(route)}};
    return draw_case(c);
  };
  // Level: the box [82, 74, 118, 90] above the segment.
  auto level = labelled({{0, 100}, {200, 100}}, "wire", true);
  // Two elements mean that the label was placed. The box for "wire" is 4 * 6.5 + 10 = 36 wide and
  // 16 high, centred on x = 100, and ends 10 above the segment at y = 100. The text's baseline is
  // 12 below the box's top, at 86.
  ASSERT_EQ(level.size(), 2u);
  EXPECT_EQ(attribute(level[0].children[0], "data-label-placement"), "visible");
  EXPECT_EQ(written(level[1]),
            "<g class=\"viz-edge-labels\" style=\"pointer-events: none;\"><text class=\"viz-edge-label "
            "viz-edge-label--connection\" data-connector-id=\"e\" x=\"100\" y=\"86\" text-anchor=\"middle\" dy=\"0\" "
            "fill=\"#111827\" font-size=\"11\" paint-order=\"stroke fill\" stroke=\"#f6f7f9\" stroke-width=\"4\" "
            "stroke-linejoin=\"round\">wire</text></g>");
  // Upright: the box [4, 42, 40, 58] on its left.
  auto upright = labelled({{50, 0}, {50, 100}}, "wire", true);
  ASSERT_EQ(upright.size(), 2u);
  // The box ends 10 left of the segment: 50 - 10 - 36 = 4. The text is anchored at its start here,
  // so x is the box's edge and not its middle.
  EXPECT_EQ(attribute(upright[1].children[0], "x"), "4");
  EXPECT_EQ(attribute(upright[1].children[0], "y"), "54");
  EXPECT_EQ(attribute(upright[1].children[0], "text-anchor"), "start");
  // Too short for the label: tooltip only, no label group.
  auto short_level = labelled({{0, 100}, {40, 100}}, "wire", true);
  // The segment is 40 long, and the label needs its 36 and another 12. The path still records the
  // outcome, so a reader of the SVG can tell that a label exists.
  ASSERT_EQ(short_level.size(), 1u);
  EXPECT_EQ(attribute(short_level[0].children[0], "data-label-placement"), "tooltip-only");
  // Untyped: the middle of the longest segment (upright: x + 8, "start").
  auto untyped = labelled({{0, 0}, {0, 100}, {10, 100}}, "wire", false);
  ASSERT_EQ(untyped.size(), 2u);
  EXPECT_EQ(attribute(untyped[1].children[0], "x"), "8");
  EXPECT_EQ(attribute(untyped[1].children[0], "y"), "50");
  EXPECT_EQ(attribute(untyped[1].children[0], "dy"), "0.35em");
  auto untyped_level = labelled({{0, 0}, {0, 100}, {30, 100}}, "wire", false);
  // The label sits in the middle of the level segment, 30 long, although the upright one measures
  // 100. In the case before, a level segment of 10 lost to the same upright one.
  EXPECT_EQ(attribute(untyped_level[1].children[0], "x"), "15");
  EXPECT_EQ(attribute(untyped_level[1].children[0], "dy"), "-0.55em");
  // A label of 19 units is drawn as 17 and "...".
  auto long_label = labelled({{0, 100}, {400, 100}}, "abcdefghijklmnopqrs", true);
  EXPECT_EQ(long_label[1].children[0].text, "abcdefghijklmnopq...");
}

TEST(DrawConnectors, LabelsKeepClearOfPartsRoutesAndEachOther) {
  // Three typed connectors along one level segment: the first takes the
  // middle above, the second below, the third a quarter along; a part over
  // the segment's middle pushes the labels out to the quarters.
  ConnectorCase c;
  c.nodes = {part("a", "{}", -500, -500, 10, 10), part("b", "{}", 900, 900, 10, 10)};
  for (const char* id : {"e1", "e2", "e3"}) {
    c.edges.push_back(connector(id, "a", "b", R"({"typedProjection":true,"relationType":"custom"})", std::string("connection"),
                                "wire"));
    c.routes.push_back({id, {{0, 100}, {400, 100}}});
  }
  // Labels are placed in the order of the edges, and a box once taken blocks the later ones. Above
  // the middle the baseline is 100 - 26 + 12 = 86, below it 100 + 10 + 12 = 122, and a quarter of
  // 400 gives x = 100.
  auto spread = draw_case(c);
  ASSERT_EQ(spread.size(), 2u);
  std::vector<std::string> at;
  for (const SvgElement& label : spread[1].children) at.push_back(attribute(label, "x") + "," + attribute(label, "y"));
  EXPECT_EQ(at, (std::vector<std::string>{"200,86", "200,122", "100,86"}));
  // The part covers x from 150 to 250, and labels keep 14 away from it. The middle is blocked
  // above and below. The box at the quarter ends at 118 and the one at three quarters starts at
  // 282, so both are clear.
  c.nodes.push_back(part("block", "{}", 150, 50, 100, 100));
  auto blocked = draw_case(c);
  at.clear();
  for (const SvgElement& label : blocked[1].children) at.push_back(attribute(label, "x") + "," + attribute(label, "y"));
  EXPECT_EQ(at, (std::vector<std::string>{"100,86", "100,122", "300,86"}));
}

// The grids answer as a scan of every obstacle does: random views drawn
// with the grid match a placement written here as the plain scan.
TEST(DrawConnectors, LabelGridMatchesTheScan) {
  // The fixed seed makes a failing round come up again on the next run with the same standard
  // library. The generator's output is set by the standard, but the distribution's is not.
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    ConnectorCase c;
    std::uniform_real_distribution<double> coordinate(0, 900);
    for (int i = 0; i < 12; ++i) {
      // The order in which these arguments draw their numbers is up to the compiler. That does no
      // harm, since the scan and the renderer both work from the finished parts.
      c.nodes.push_back(part("n" + std::to_string(i),
                             i % 4 == 0 ? R"({"isSyntheticContainer":true})"
                                        : (i % 4 == 1 ? R"({"_isLayoutContainer":true})" : "{}"),
                             coordinate(random), coordinate(random), 40 + coordinate(random) / 6, 30 + coordinate(random) / 9));
    }
    for (int e = 0; e < 40; ++e) {
      const std::string id = "e" + std::to_string(e);
      // Source and target differ for all forty edges, as 4e + 1 is odd and so never a multiple of
      // 12. Labels are 3 to 9 letters long, short enough to be drawn uncut, so the scan can use
      // the whole text.
      c.edges.push_back(connector(id, "n" + std::to_string(e % 12), "n" + std::to_string((e * 5 + 1) % 12),
                                  R"({"typedProjection":true,"relationType":"custom"})", std::string("connection"),
                                  std::string(3 + e % 7, 'w')));
      // Named values fix the order of the draws, and they let the route turn a right angle: one
      // level segment, then one upright one.
      const double x0 = coordinate(random);
      const double y0 = coordinate(random);
      const double x1 = coordinate(random);
      const double y1 = coordinate(random);
      c.routes.push_back({id, {{x0, y0}, {x1, y0}, {x1, y1}}});
    }
    // The scan: every candidate against every part, segment and box.
    struct Box {
      double l, t, r, b;
    };
    // Holds the boxes of the labels placed so far. Each result depends on those before it, so the
    // edges have to be handled in the order in which they are drawn.
    std::vector<Box> taken;
    std::vector<std::string> expected;
    for (std::size_t e = 0; e < c.edges.size(); ++e) {
      const std::string text = c.edges[e].label;
      // The box is 6.5 per letter and 10 of padding, so three letters need 29.5.
      const double w = 6.5 * static_cast<double>(text.size()) + 10;
      // Captures by reference, so each call sees the boxes added to taken since the last one.
      const auto free = [&](const Box& q) {
        for (const LaidOutNode& n : c.nodes) {
          const bool synthetic = n.attributes.find("isSyntheticContainer") != nullptr;
          // A synthetic container does not block labels, since connectors run inside it.
          if (synthetic) continue;
          // A layout container blocks only its top 28 units, the band with its title, and leaves
          // its inside free for labels.
          const double h = n.attributes.find("_isLayoutContainer") != nullptr ? 28 : n.height;
          // The comparison is strict, so a gap of exactly 14 is enough. The connector's own two
          // parts are tested like the rest.
          if (q.r + 14 > n.x && n.x + n.width + 14 > q.l && n.y + h + 14 > q.t && q.b + 14 > n.y) return false;
        }
        // Covers all routes, the label's own included. That one does not block it, because a box
        // is set 10 off its segment and the margin here is 3.
        for (const auto& route : c.routes) {
          for (std::size_t p = 0; p + 1 < route.route_points.size(); ++p) {
            const Point& a = route.route_points[p];
            const Point& b = route.route_points[p + 1];
            // Segments are level or upright, so their bounds are the segment itself and this
            // overlap test is exact. A slanting segment would block its whole rectangle.
            if (std::min(a.x, b.x) < q.r + 3 && std::min(a.y, b.y) < q.b + 3 && q.l < std::max(a.x, b.x) + 3 &&
                q.t < std::max(a.y, b.y) + 3) {
              return false;
            }
          }
        }
        for (const Box& o : taken) {
          // Labels keep 5 apart from each other, and touching that distance exactly is still free.
          if (q.r + 5 > o.l && o.r + 5 > q.l && o.b + 5 > q.t && q.b + 5 > o.t) return false;
        }
        return true;
      };
      std::vector<IndexedRouteSegment> segments = indexed_route_segments(c.routes[e].route_points, 0);
      // Level segments are tried first, then longer ones before shorter. The sort is stable, so
      // equal segments stay in route order and the result does not vary.
      std::stable_sort(segments.begin(), segments.end(), [](const auto& a, const auto& b) {
        if (a.horizontal != b.horizontal) return a.horizontal;
        return a.length > b.length;
      });
      std::string placed;
      for (const auto& s : segments) {
        if (!placed.empty()) break;
        // A level segment has to be 12 longer than the label. An upright one needs 28, as the
        // label crosses it with its height of 16 alone.
        if (s.horizontal ? s.length < w + 12 : s.length < 28) continue;
        // The middle comes first, then the quarters. Both sides of one spot are tried before the
        // next spot.
        for (const double f : {0.5, 0.25, 0.75}) {
          const double x = s.x1 + (s.x2 - s.x1) * f;
          const double y = s.y1 + (s.y2 - s.y1) * f;
          std::vector<Box> boxes;
          if (s.horizontal) {
            // The label may not reach past either end of the segment. One 36 wide passes the
            // length test at 48, but at a quarter it needs 36 / 2 = 18 on the short side, so there
            // the segment has to be 72 long.
            if (x - w / 2 < std::min(s.x1, s.x2) || x + w / 2 > std::max(s.x1, s.x2)) continue;
            // Above is tried before below, as in the worked examples.
            boxes = {{x - w / 2, y - 26, x + w / 2, y - 10}, {x - w / 2, y + 10, x + w / 2, y + 26}};
          } else {
            // The same rule for an upright segment. With a length of 28 the quarter is 7 from the
            // end, less than half the height, so only the middle remains.
            if (y - 8 < std::min(s.y1, s.y2) || y + 8 > std::max(s.y1, s.y2)) continue;
            // Left is tried before right, each side 10 away from the segment.
            boxes = {{x - w - 10, y - 8, x - 10, y + 8}, {x + 10, y - 8, x + 10 + w, y + 8}};
          }
          for (const Box& box : boxes) {
            if (!free(box)) continue;
            taken.push_back(box);
            // A level label is anchored at its middle and an upright one at its start, so the x
            // that is compared differs. The baseline is 12 below the top of the box in both cases.
            placed = format_svg_number(s.horizontal ? x : box.l) + "," + format_svg_number(box.t + 12);
            break;
          }
          if (!placed.empty()) break;
        }
      }
      // A connector with no free place adds nothing, just as the renderer then draws no label for
      // it.
      if (!placed.empty()) expected.push_back(c.edges[e].id + "@" + placed);
    }
    const auto layers = draw_case(c);
    std::vector<std::string> drawn;
    // There is no label layer when nothing was placed. The list then stays empty and is still
    // compared with the scan.
    if (layers.size() == 2) {
      for (const SvgElement& label : layers[1].children) {
        drawn.push_back(attribute(label, "data-connector-id") + "@" + attribute(label, "x") + "," + attribute(label, "y"));
      }
    }
    // Compares the order too, so the labels have to come out in the order of the edges. The round
    // is printed to find the failing view.
    EXPECT_EQ(drawn, expected) << round;
  }
}

TEST(DrawConnectors, FlowsRideOnConnections) {
  ConnectorCase c;
  c.nodes = {part("a", "{}"), part("b", "{}", 400)};
  const char* typed = R"({"typedProjection":true})";
  // c1 and c2 join the same two parts. The flows f1 to f3 are typed projections and can ride on a
  // connection, while "loose" is not one and is drawn as a connector of its own.
  c.edges = {connector("c1", "a", "b", typed), connector("c2", "a", "b", typed),
             connector("f1", "a", "b", typed, std::string("flow")), connector("f2", "b", "a", typed, std::string("flow")),
             connector("f3", "a", "b", typed, std::string("flow")), connector("loose", "a", "b", "{}", std::string("flow"))};
  c.routes = {{"c1", {{100, 40}, {100, 140}}}, {"c2", {{0, 0}, {10, 0}}}, {"f1", {{1, 1}, {2, 2}}},
              {"f2", {{1, 1}, {2, 2}}},        {"f3", {{1, 1}, {2, 2}}}, {"loose", {{1, 1}, {2, 2}}}};
  const auto layers = draw_case(c);
  const SvgElement& group = layers[0];
  std::vector<std::string> children;
  // Turns the group into a list of short texts, so that one comparison covers which elements are
  // drawn, their order and the shape of each flow marker.
  for (const SvgElement& child : group.children) {
    const std::string cls = attribute(child, "class");
    if (cls == "ibd-flow-on-connection") {
      children.push_back(attribute(child, "data-flow-id") + ":" + attribute(child, "d"));
    } else if (cls == "viz-edge-hit-target") {
      children.push_back("hit " + attribute(child, "data-tooltip-id"));
    } else {
      children.push_back(attribute(child, "data-edge-id"));
    }
  }
  // All three flows ride on c1, right after its hit target. They are 24 apart around the middle at
  // y = 90, so at 66, 90 and 114. The tip lies 5 ahead of that point: f1 points down to 71, and
  // f2, which runs from b to a, points up to 85.
  EXPECT_EQ(children, (std::vector<std::string>{"c1", "hit c1", "f1:M100,71L95,61L105,61Z", "f2:M100,85L105,95L95,95Z",
                                                "f3:M100,119L95,109L105,109Z", "c2", "hit c2", "loose", "hit loose"}));
  // The marker keeps the flow's own source, not that of the connection it rides on.
  EXPECT_EQ(attribute(group.children[3], "data-source"), "b");
  EXPECT_EQ(style(group.children[2], "fill"), "#374151");
  ASSERT_EQ(group.children[2].children.size(), 1u);
  EXPECT_EQ(group.children[2].children[0].text, "Flow\nFrom: a\nTo: b");

  // One flow: the worked example; two flows 38 and 62 along.
  const auto markers = [](std::size_t n, bool forward) {
    std::vector<LaidOutEdge> flows(n, connector("f", "a", "b", "{}", std::string("flow")));
    std::vector<FlowAttachment> attached;
    // Stores pointers into flows, which was given its full size at once and is not changed
    // afterwards, so they stay valid.
    for (const LaidOutEdge& flow : flows) attached.push_back({&flow, forward});
    std::vector<std::string> d;
    // Takes the start of the segment, its direction and length, then the first marker's offset
    // from the middle and the step. Two flows start at -12, at 90 - 12 = 78, and the tip is at 83.
    // The count is made a double first, since an unsigned value times -24 would wrap round.
    for (const SvgElement& marker : build_flow_markers(attached, {100, 40}, {0, 1}, 100,
                                                       (static_cast<double>(n) - 1) * -24 * 0.5, 24, {}, LIGHT_THEME)) {
      d.push_back(attribute(marker, "d"));
    }
    return d;
  };
  EXPECT_EQ(markers(1, true), (std::vector<std::string>{"M100,95L95,85L105,85Z"}));
  EXPECT_EQ(markers(1, false), (std::vector<std::string>{"M100,85L105,95L95,95Z"}));
  EXPECT_EQ(markers(2, true), (std::vector<std::string>{"M100,83L95,73L105,73Z", "M100,107L95,97L105,97Z"}));

  // A connection whose route points are all equal keeps its flows and draws
  // none of them; one with a single point is not a connection to ride on.
  ConnectorCase still;
  still.nodes = c.nodes;
  still.edges = {connector("c", "a", "b", typed), connector("f", "b", "a", typed, std::string("flow"))};
  still.routes = {{"c", {{5, 5}, {5, 5}}}, {"f", {{1, 1}, {2, 2}}}};
  // The two children are the connection's path and its hit target; the flow adds nothing.
  EXPECT_EQ(draw_case(still)[0].children.size(), 2u);
  still.routes[0].route_points = {{5, 5}};
  // The connection now has no segment and is not drawn. The flow has nothing to ride on and is
  // drawn along its own route.
  EXPECT_EQ(attribute(draw_case(still)[0].children[0], "data-edge-id"), "f");
}

TEST(DrawInterconnection, DocumentBoundsAndDispatch) {
  InterconnectionViewGraph graph;
  graph.title = "Tank";
  graph.nodes = {part("a", R"({"ports":["in1"]})", 100, 50, 200, 140)};
  InterconnectionLayoutDto layout;
  InterconnectionLayoutNodeDto node;
  node.id = "a";
  node.x = 100;
  node.y = 50;
  // Anchors and label boxes are relative to the node's corner: -300 and 20 from (100, 50) give
  // (-200, 70). Both lie far outside the part, so bounds taken from the parts alone would be too
  // small.
  node.port_anchors.insert_or_assign("in1", InterconnectionLayoutPortAnchor{-300, 20, "WEST",
                                                                           InterconnectionLayoutPortLabel{-320, 400, 30, 12, "in1"}});
  layout.nodes.push_back(node);
  graph.interconnection_layout = layout;
  const std::string text = draw_interconnection_diagram(graph, LIGHT_THEME);
  // The view box holds the anchor at (-200, 70) with its margin of 6 and
  // the label's box from (-220, 450) to (-190, 464).
  const std::size_t box = text.find("viewBox=\"");
  ASSERT_NE(box, std::string::npos);
  // The 9 skips viewBox=" including its quote, and the text up to the closing quote holds four
  // numbers separated by spaces.
  std::istringstream numbers(text.substr(box + 9, text.find('"', box + 9) - box - 9));
  double vx = 0, vy = 0, vw = 0, vh = 0;
  numbers >> vx >> vy >> vw >> vh;
  // These are limits and not exact values: the drawing and a margin of 12 have to fit. The left
  // and lower limits come from the port's label, the upper and right ones from the part.
  EXPECT_LE(vx, -220 - 12);
  EXPECT_LE(vy, 50 - 12);
  EXPECT_GE(vx + vw, 300 + 12);
  EXPECT_GE(vy + vh, 464 + 12);
  const auto position = [&](std::string_view part) { return text.find(part); };
  // The order in the text is the order of painting. Connectors lie over the parts, and the ports
  // over the connectors, so a line does not hide the port it ends at.
  EXPECT_LT(position("class=\"viz-nodes\""), position("class=\"viz-edges\""));
  EXPECT_LT(position("class=\"viz-edges\""), position("class=\"viz-port-overlays\""));
  EXPECT_EQ(count(text, "ibd-port-legend"), 0u);

  JsonValue input = interconnection_view_graph_to_json(graph);
  // draw_prepared_view picks the decoder by this key, so it is set here on the JSON made from the
  // graph.
  input.set("view", JsonValue::string("interconnection-view"));
  auto drawn = draw_prepared_view(input, LIGHT_THEME, 0, 0);
  ASSERT_TRUE(drawn.has_value()) << drawn.error().text();
  EXPECT_NE(drawn->find("data-node-id=\"a\""), std::string::npos);
  // The edges are a number and not a list, so decoding fails. The error comes back as a value, and
  // its text names the view that could not be read.
  auto broken = draw_prepared_view(json(R"({"view":"interconnection-view","title":"t","nodes":[],"edges":3})"), LIGHT_THEME, 0, 0);
  ASSERT_FALSE(broken.has_value());
  EXPECT_TRUE(broken.error().text().starts_with(
      "invalid native draw input: failed to decode interconnection-view draw input: "))
      << broken.error().text();
}

}  // namespace ibd_test
}  // namespace
}  // namespace velmar::diagram
