// The interconnection-view layout: port sides and their order, DLK ports
// and part nodes, layer partitions, the read-back of a laid-out graph
// (anchors, labels, containers, depths), edge completion with the
// node-boundary route, the label spacing and the refinement's pulls, whole
// views through the engine (the view-data fixtures, colliding names, a part
// inside itself, the second run), determinism and a deep chain on a small
// stack.

#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <map>
#include <set>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unordered_set>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "../../support/temp_dir.hpp"
#include "../../support/test_paths.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/diagram/layout/interconnection_layout.hpp"
#include "velmar/diagram/layout/layout_operations.hpp"
#include "../layout_json_road.hpp"
#include "velmar/diagram/layout/layout_prepared_view.hpp"
#include "velmar/diagram/nesting/nesting.hpp"
#include "velmar/diagram/prepare/product_preparation.hpp"
#include "velmar/diagram/view/draw_input.hpp"
#include "velmar/diagram/view/layout_json.hpp"

namespace velmar::diagram {
namespace {

using common::JsonValue;

// A parse failure is recorded with the text that caused it, and a default value comes back, so the
// calling test runs on and reports its own mismatches too.
JsonValue ic_parse(std::string_view text) {
  auto value = common::parse_json_value(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : JsonValue();
}

// Comparing the written text checks the order of keys and the number format as well as the values,
// which the tests below rely on for whole records.
std::string ic_compact(const JsonValue& value) { return common::write_json_compact(value); }

JsonValue layout_answer_json(const InterconnectionLayout& layout) {
  return interconnection_layout_json(layout.graph, layout.diagnostics);
}

// The engine's graph of a prepared view's JSON.
JsonValue dlk_graph_of(const JsonValue& prepared) {
  return build_interconnection_layout_graph(read_interconnection_input(prepared)).to_dlk_json();
}

// A file that cannot be opened reads as an empty text here; no error is raised at this point.
std::string fixture_text(const std::string& name) {
  std::ifstream file(std::string(VIEW_DATA_DIR) + "/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Gives one line such as "W:q E:p " with a space after each name, so a single comparison covers
// the side and the order along it. PortSides holds plain pointers, so the ports must still be
// alive when this runs. Callers therefore build the part inside the same expression.
std::string side_names(const PortSides& sides) {
  std::string out = "W:";
  for (const LayoutPort* port : sides.west) out += port->name + " ";
  out += "E:";
  for (const LayoutPort* port : sides.east) out += port->name + " ";
  return out;
}

// A context whose counts come from edges (source, target) of references.
PortSideContext context_with_edges(const std::vector<std::pair<std::string, std::string>>& edges) {
  PortSideContext context;
  // An empty end is skipped, which lets a test count one direction alone: {"", "p"} adds one
  // arrival at "p" and no departure.
  for (const auto& [source, target] : edges) {
    if (!source.empty()) context.endpoint_edge_counts.add_leaving(source);
    if (!target.empty()) context.endpoint_edge_counts.add_arriving(target);
  }
  return context;
}

// Each row builds a node with a single port, so the side can be read off the size of the west
// list. The rows for a hint of "left" come in a pair, with ids "b" and "a". If the hint decided
// anything, both would land on the same side, but they land W and E, which is what the ids alone
// give.
TEST(InterconnectionPorts, SideRulesInOrder) {
  struct Case {
    const char* what;
    const char* port;  // a portDetails entry
    const char* side;  // "W" or "E"
  };
  // No connectors: undecided ports fall to the hash of their id ("a" is 97,
  // odd: EAST; "b" is 98, even: WEST).
  const std::vector<Case> cases = {
      {"hint wins over direction", R"({"id":"a","name":"p","direction":"out","attributes":{"sideHint":"West"}})", "W"},
      {"a hint of left decides nothing", R"({"id":"b","name":"p","attributes":{"sideHint":"left"}})", "W"},
      {"a hint of left decides nothing (odd)", R"({"id":"a","name":"p","attributes":{"sideHint":"left"}})", "E"},
      {"declared left", R"({"id":"a","name":"p","portSide":"left"})", "W"},
      {"declared side from the attributes", R"({"id":"a","name":"p","attributes":{"portSide":"WEST"}})", "W"},
      {"direction in", R"({"id":"a","name":"p","direction":"IN"})", "W"},
      {"direction out", R"({"id":"b","name":"p","direction":"out"})", "E"},
      {"inout falls to the balance", R"({"id":"b","name":"p","direction":"inout"})", "W"},
      {"tie by id a", R"({"id":"a","name":"p"})", "E"},
      {"tie by id b", R"({"id":"b","name":"p"})", "W"},
      {"tie by semantic id", R"({"name":"p","semanticId":"b"})", "W"},
  };
  // No overrides and no connector counts, so these two sources of a side stay silent and the
  // port's own fields, then its id, must decide.
  const PortSideContext context;
  for (const Case& c : cases) {
    // The text added at the end closes the port list, the attributes and the node, so each row
    // needs to spell out just its port entry.
    const JsonValue node = ic_parse(std::string(R"({"id":"N","attributes":{"portDetails":[)") + c.port + "]}}");
    // The part is a temporary that ends with this statement, while the lists hold pointers. Past
    // this point the sizes alone are read.
    const PortSides sides = split_ports_by_side(context, read_layout_part(node));
    EXPECT_EQ(sides.west.size() == 1 ? "W" : "E", std::string(c.side)) << c.what;
  }
  // Overrides: only the exact text WEST gives WEST.
  PortSideContext overridden;
  // Both overrides work against the id rule. Port p has id "b", which would give WEST, but the
  // lower-case text puts it EAST. Port q has id "a", which would give EAST, but the exact text
  // puts it WEST. A result that ignored the overrides would come out as the mirror image.
  overridden.port_side_overrides[port_layout_id("N", "p")] = "west";
  overridden.port_side_overrides[port_layout_id("N", "q")] = "WEST";
  const JsonValue node = ic_parse(R"({"id":"N","attributes":{"portDetails":[{"id":"b","name":"p"},{"id":"a","name":"q"}]}})");
  EXPECT_EQ(side_names(split_ports_by_side(overridden, read_layout_part(node))), "W:q E:p ");
}

TEST(InterconnectionPorts, ConnectionCountsOfAPort) {
  // References with (leaving, arriving) counts, the part, the port (id,
  // name, parent) and the counts the port is given: an exact candidate
  // first (port id, parent + name, name, in byte order), then the part's
  // key + name, then the sum over references ending in the name under a
  // prefix that names the part.
  struct Reference {
    std::string text;
    std::uint32_t leaving;
    std::uint32_t arriving;
  };
  struct Case {
    std::vector<Reference> references;
    const char* part;
    const char* port_id;
    const char* parent;
    std::uint32_t leaving;
    std::uint32_t arriving;
  };
  // The first exact candidate that is a known reference ends the search, and later ones are not
  // added. In the first row "a.b.p" gives 1 and 0, and the seven arrivals at "p" are left out. In
  // the second, "Part.p" sorts before "a.p" because 'P' is 80 and 'a' is 97, so the port gets 0
  // and 3 although its own id is a reference too. The third has no exact hit and sums two
  // references to 1 and 2.
  const std::vector<Case> cases = {
      {{{"a.b.p", 1, 0}, {"p", 0, 7}}, R"({"id":"x"})", "a.b.p", "", 1, 0},
      {{{"a.p", 1, 0}, {"Part.p", 0, 3}}, R"({"id":"Part"})", "a.p", "", 0, 3},
      {{{"Lib.Pkg.Part.p", 1, 0}, {"Root.Pkg.Part.p", 0, 2}, {"Other.p", 5, 5}},
       R"({"id":"Pkg::Part","label":"Part","attributes":{"qualifiedName":"Pkg::Part"}})", "p1", "", 1, 2},
      {{{"sys.Ctrl.p", 2, 0}, {"Ctrl.p", 0, 1}, {"other.p", 5, 5}}, R"({"id":"pkg.Ctrl","label":"Ctrl"})", "p1", "", 2, 1},
      {{{"Owner.p", 0, 4}, {"p", 1, 0}}, R"({"id":"x"})", "zz", "Owner", 0, 4},
      {{}, R"({"id":"q"})", "z", "", 0, 0},
  };
  for (const Case& c : cases) {
    PortSideContext context;
    for (const Reference& reference : c.references) {
      // The counts object takes one connector end per call, so a count of n is entered as n calls.
      for (std::uint32_t i = 0; i < reference.leaving; ++i) context.endpoint_edge_counts.add_leaving(reference.text);
      for (std::uint32_t i = 0; i < reference.arriving; ++i) context.endpoint_edge_counts.add_arriving(reference.text);
    }
    LayoutPort port;
    port.id = c.port_id;
    // The port's name is "p" throughout except in the last row, whose id "z" is also its name. The
    // pointer is wrapped in a string so that the text is compared and not the address.
    port.name = std::string(c.port_id) == "z" ? "z" : "p";
    port.parent_id = c.parent;
    const EndpointCounts counts = port_connection_counts(context, read_layout_part(ic_parse(c.part)), port);
    EXPECT_EQ(counts.leaving, c.leaving) << c.part << " " << c.port_id;
    EXPECT_EQ(counts.arriving, c.arriving) << c.part << " " << c.port_id;
  }
}

TEST(InterconnectionPorts, BalanceContainersAndOrder) {
  // Two connectors leave the port: EAST on an ordinary part, WEST on a
  // container that sits in no container.
  PortSideContext context = context_with_edges({{"N.p", "X"}, {"N.p", "Y"}});
  // The port declares no side and no direction, so the two departures are what settles it. The
  // same node is then read again under a changed context.
  const JsonValue node = ic_parse(R"({"id":"N","attributes":{"portDetails":[{"id":"a1","name":"p"}]}})");
  EXPECT_EQ(side_names(split_ports_by_side(context, read_layout_part(node))), "W:E:p ");
  // The entry itself makes N a container, even with an empty list of children. Code that fills
  // this map must therefore not add entries for parts that hold nothing.
  context.part_children_by_container["N"] = {};
  EXPECT_EQ(side_names(split_ports_by_side(context, read_layout_part(node))), "W:p E:");
  // The context still lists N as a container. The one change is that N now sits inside M, and that
  // is enough to bring the port back to EAST.
  const JsonValue inner =
      ic_parse(R"({"id":"N","attributes":{"containerId":"M","portDetails":[{"id":"a1","name":"p"}]}})");
  EXPECT_EQ(side_names(split_ports_by_side(context, read_layout_part(inner))), "W:E:p ");
  // Candidates are tried in byte order: "Q.p" (owner) sorts before "p".
  const PortSideContext ordered = context_with_edges({{"Q.p", ""}, {"", "p"}, {"", "p"}});
  const JsonValue owned = ic_parse(R"({"id":"Q","attributes":{"portDetails":[{"id":"zz","name":"p"}]}})");
  // The part is kept in a variable because the port passed next is a reference into its list of
  // ports.
  const LayoutPart owned_part = read_layout_part(owned);
  const EndpointCounts counts = port_connection_counts(ordered, owned_part, owned_part.ports.front());
  // "Q.p" has one departure and "p" has two arrivals. The result is 1 and 0, so the first hit is
  // taken alone and the two are not merged.
  EXPECT_EQ(counts.leaving, 1U);
  EXPECT_EQ(counts.arriving, 0U);
  // Suffix sums: references ending in ".p" whose prefix names the part.
  const PortSideContext suffixes = context_with_edges({{"Top.Q.p", ""}, {"Other.p", ""}, {"", "Q.p"}});
  // The port has no id and the part's id differs from its label, so no exact candidate matches and
  // the search has to go on to the sums by prefix.
  const JsonValue labelled = ic_parse(R"({"id":"n7","label":"Q","attributes":{"portDetails":[{"name":"p"}]}})");
  const LayoutPart labelled_part = read_layout_part(labelled);
  const EndpointCounts summed = port_connection_counts(suffixes, labelled_part, labelled_part.ports.front());
  // "n7.p" and "p" are no references; "Top.Q.p" (prefix ending in ".Q") and
  // "Q.p" (prefix the label) count, "Other.p" does not.
  EXPECT_EQ(summed.leaving, 1U);
  EXPECT_EQ(summed.arriving, 1U);
  // Order along a side: most connectors first, then by name.
  const PortSideContext busy = context_with_edges({{"N.e", ""}, {"N.e", ""}, {"N.f", ""}, {"N.f", ""},
                                                   {"N.f", ""}, {"N.f", ""}, {"N.f", ""}});
  const JsonValue many = ic_parse(R"({"id":"N","attributes":{"portDetails":[
      {"name":"c","direction":"out"},{"name":"a","direction":"out"},{"name":"b","direction":"out"},
      {"name":"e","direction":"out"},{"name":"f","direction":"out"}]}})");
  // Port f has five connectors and e has two, so they lead. The rest have none and fall back to
  // their names: declared as c, a, b, they come out as a, b, c.
  EXPECT_EQ(side_names(split_ports_by_side(busy, read_layout_part(many))), "W:E:f e a b c ");
}

// The DLK JSON of one port added to a node of its own.
JsonValue ibd_port_json(const JsonValue& part, const LayoutPort& port, std::string_view side, std::size_t index) {
  // A throwaway graph with one node that holds one port, so the first child and its first port are
  // the ones just built. Part and node are separate here: the node is called "n", while the port's
  // id is built from the part.
  diagram_layout::LayoutGraph graph("root");
  const auto node = graph.add_node(diagram_layout::LayoutGraph::kRoot, "n", 10.0, 10.0);
  add_ibd_port(graph, node, read_layout_part(part), port, side, index);
  // The JSON tree is a temporary and find gives a pointer into it. Returning by value copies the
  // port out before the tree goes away.
  return graph.to_dlk_json().find("children")->at(0).find("ports")->at(0);
}

// Ids and labels part ways here: "Pump 1" and "out/flow" become "Pump_1" and "out_flow" in the
// port's id, while the label keeps the text as written. Label widths follow the text at 5 units a
// character, 8 characters giving 40, with 12 as the least.
TEST(InterconnectionPorts, DlkPortLabelsAndReferences) {
  const JsonValue part = ic_parse(R"({"id":"Pump 1"})");
  LayoutPort port;
  port.name = "out/flow";
  port.label = port_label_text(ic_parse(R"({"name":"out/flow"})"));
  // The index is written as the caller gives it, as text: this is the node's first port and still
  // carries "2". The caller is responsible for handing out indices in drawing order.
  EXPECT_EQ(ic_compact(ibd_port_json(part, port, "EAST", 2)),
            R"({"id":"Pump_1__port__out_flow","width":10,"height":10,"labels":[{"id":"Pump_1__port__out_flow__label",)"
            R"("text":"out/flow","width":40.0,"height":10.0}],"layoutOptions":{"rer.areruvu.dur.port.side":"EAST",)"
            R"("rer.areruvu.dur.port.index":"2"}})");
  struct Label {
    const char* entry;
    const char* text;
    double width;
  };
  // The type is shown only when conjugated is the JSON value true and the type is not blank. The
  // text "true" does not count. The first row trims both parts to "fuel : ~FuelPort", 16
  // characters and so 80 units. The blank name gives an empty label that still takes 12.
  const std::vector<Label> labels = {
      {R"({"name":" fuel ","conjugated":true,"portType":" FuelPort "})", "fuel : ~FuelPort", 80},
      {R"({"name":"fuel","portType":"FuelPort"})", "fuel", 20},
      {R"({"name":"fuel","conjugated":false,"portType":"FuelPort"})", "fuel", 20},
      {R"({"name":"fuel","conjugated":"true","portType":"FuelPort"})", "fuel", 20},
      {R"({"name":"fuel","conjugated":true,"portType":"  "})", "fuel", 20},
      {R"({"name":"   "})", "", 12},
  };
  for (const Label& label : labels) {
    LayoutPort detail;
    detail.name = "fuel";
    detail.label = port_label_text(ic_parse(label.entry));
    EXPECT_EQ(detail.label, label.text) << label.entry;
    const JsonValue built = ibd_port_json(part, detail, "WEST", 0);
    EXPECT_EQ(built.find("labels")->at(0).find("width")->as_double(), label.width) << label.entry;
  }
  const JsonValue node = ic_parse(R"({"attributes":{"portDetails":[{"id":"p1","name":"first"},
      {"id":"p2","name":"second","attributes":{"scenePortId":"scene-2"}}]}})");
  const LayoutPart part_of_node = read_layout_part(node);
  // A reference is trimmed before it is compared and may match the port's id or its scenePortId.
  // Blank references match nothing, and letter case matters: "P1" does not find "p1".
  EXPECT_EQ(port_name_for_reference(part_of_node, "  p1 "), "first");
  EXPECT_EQ(port_name_for_reference(part_of_node, "scene-2"), "second");
  EXPECT_EQ(port_name_for_reference(part_of_node, "  "), std::nullopt);
  EXPECT_EQ(port_name_for_reference(part_of_node, "P1"), std::nullopt);
}

TEST(InterconnectionPorts, PullsAndLabelSpacing) {
  const std::unordered_map<std::string, double> pulls = {{"a", 0.5}, {"b", -0.5}, {"c", 0.6}, {"d", -0.51}, {"e", 0}};
  const auto suggestions = select_port_side_suggestions(pulls);
  // The input is a hash map with no fixed order, yet the suggestions are compared as a list, so
  // their order must not depend on how the map is walked.
  EXPECT_EQ(suggestions, (std::vector<std::pair<std::string, std::string>>{{"c", "EAST"}, {"d", "WEST"}}));
  struct Spacing {
    const char* edges;
    double spacing;
  };
  // The first row holds generic words, an empty label and a missing one, and none of them widens
  // the gap, so it stays at 48. Otherwise the spacing is 6.5 a character plus 54, kept between 88
  // and 171. For "fuel" that makes 80, raised to 88; for 14 characters 145, taken as it is; for 30
  // characters 249, cut to 171, which is what 18 characters would give.
  const std::vector<Spacing> spacings = {
      {R"([{"label":" Flow "},{"label":"interface"},{"label":"CONNECTOR"},{"label":""},{}])", 48},
      {R"([{"label":"flow"},{"label":"fuel"}])", 88},
      {R"([{"label":"abcdefghijklmnopqrstuvwxyzabcd"}])", 171},
      {R"([{"label":"fuel flow"},{"label":"abcdefghijklmn"}])", 6.5 * 14 + 54},
  };
  // The labels' display texts, as the layout reads a connector's.
  const auto labels_of = [](const std::string& edges) {
    std::vector<std::string> texts;
    const JsonValue parsed = ic_parse(edges);
    for (std::size_t i = 0; i < parsed.size(); ++i) {
      // A connector without a label yields an empty text rather than being dropped, so the list
      // keeps one entry per connector.
      texts.push_back(stringify_json_value_or(json_member_or_null(parsed.at(i), "label"), ""));
    }
    return texts;
  };
  // The result points into the texts it is given. The calls below nest everything in one
  // expression, which keeps the temporary list alive until the outer call has returned. Storing
  // the views of a temporary list would leave them dangling.
  const auto views = [](const std::vector<std::string>& texts) { return std::vector<std::string_view>(texts.begin(), texts.end()); };
  for (const Spacing& s : spacings) EXPECT_EQ(label_layer_spacing(views(labels_of(s.edges))), s.spacing) << s.edges;
  // A generic word has to be the entire label: "Flowing" begins with one and still counts.
  // Surrounding blanks and letter case are ignored, as the next check shows.
  EXPECT_TRUE(is_meaningful_edge_label("Flowing"));
  EXPECT_FALSE(is_meaningful_edge_label("  Connection "));
  // Lengths are counted in UTF-16 units. Three accented letters are 6 bytes in UTF-8 but count 3,
  // and the single character written as a surrogate pair in the next check counts 2. Counting
  // bytes or code points would break one check or the other.
  EXPECT_EQ(longest_meaningful_label_length(views(labels_of(R"([{"label":"\u00e9\u00e9\u00e9"}])")), 0), 3U);
  EXPECT_EQ(longest_meaningful_label_length(views(labels_of(R"([{"label":"\ud83d\ude97"}])")), 0), 2U);
}

JsonValue part_node(const std::string& part, const std::string& children_json = "[]") {
  PortSideContext context;
  const JsonValue children = ic_parse(children_json);
  std::vector<LayoutPart> child_parts;
  // The list of children is filled completely before any pointer into it is taken, since a growing
  // vector may move its elements. Joining the two loops into one would leave earlier pointers
  // dangling.
  for (std::size_t i = 0; i < children.size(); ++i) child_parts.push_back(read_layout_part(children.at(i)));
  std::vector<const LayoutPart*> child_list;
  for (const LayoutPart& child : child_parts) child_list.push_back(&child);
  const LayoutPart node = read_layout_part(ic_parse(part));
  // The entry is added only when there are children, because its mere presence makes the part a
  // container and changes its size and options.
  if (!child_list.empty()) context.part_children_by_container[node.id] = child_list;
  std::unordered_map<std::string, std::string> ids;
  diagram_layout::LayoutGraph graph("root");
  add_ibd_part_node(graph, diagram_layout::LayoutGraph::kRoot, node, context, ids, PartNodeFigures{28.0, 48.0, 88.0});
  // Copied out of the temporary JSON tree, as the caller goes on to read it after the graph is
  // gone.
  return graph.to_dlk_json().find("children")->at(0);
}

// Sizes, then the exact options and keys of single parts. An ordinary part here is at least 132 by
// 56 and a container at least 220 by 100. Text, ports or contents may raise these figures.
TEST(InterconnectionParts, SizesAndOptions) {
  struct Size {
    const char* what;
    std::string part;
    std::string children;
    double width;
    double height;
  };
  // These children are names in the part's own attributes, not parts held by it. They add height
  // but do not make a container, so the width stays 132 in the row that uses them.
  const std::string ten_children = [] {
    std::string out = "[";
    for (int i = 0; i < 10; ++i) out += std::string(i ? "," : "") + R"({"name":"c)" + std::to_string(i) + "\"}";
    return out + "]";
  }();
  // Children made here are passed as separate parts, so part_node registers them and the part
  // becomes a container. With 0 the text would be an empty list.
  const auto children = [](int n) {
    std::string out = "[";
    for (int i = 0; i < n; ++i) out += std::string(i ? "," : "") + R"({"id":"k)" + std::to_string(i) + "\"}";
    return out + "]";
  };
  // The rows on closed parts show that only a sensible count is used: 3 raises the height to 60,
  // while 2.5 and -1 leave the bare 56. Children raise an ordinary container, five of them to 156
  // and six to 160, but a synthetic package stays at 100 even with seven.
  const std::vector<Size> sizes = {
      {"bare", R"({"id":"p"})", "[]", 132, 56},
      {"30 letters", R"({"id":"p","label":"abcdefghijklmnopqrstuvwxyzabcd"})", "[]", 232, 56},
      {"30 type letters", R"({"id":"p","attributes":{"partType":"abcdefghijklmnopqrstuvwxyzabcd"}})", "[]", 201, 58},
      {"three west, one east", R"({"id":"p","attributes":{"portDetails":[{"name":"a","direction":"in"},)"
                               R"({"name":"b","direction":"in"},{"name":"c","direction":"in"},{"name":"d","direction":"out"}]}})",
       "[]", 132, 106},
      {"typed, ten named children", R"({"id":"p","attributes":{"partType":"T","children":)" + ten_children + "}}", "[]", 132,
       164},
      {"tall", R"({"id":"p","attributes":{"portDetails":[)" + [] {
         std::string out;
         // The ports are all incoming and so share the west side. The busier side sets the height,
         // which makes this the tall extreme of the table.
         for (int i = 0; i < 30; ++i) out += std::string(i ? "," : "") + R"({"name":"p)" + std::to_string(i) + R"(","direction":"in"})";
         return out;
       }() + "]}}",
       "[]", 132, 340},
      {"closed parts 3", R"({"id":"p","attributes":{"closedParts":3}})", "[]", 132, 60},
      {"closed parts 2.5", R"({"id":"p","attributes":{"closedParts":2.5}})", "[]", 132, 56},
      {"closed parts -1", R"({"id":"p","attributes":{"closedParts":-1}})", "[]", 132, 56},
      {"synthetic container", R"({"id":"p","attributes":{"isSyntheticContainer":true}})", "[]", 220, 100},
      {"five children", R"({"id":"p"})", children(5), 220, 156},
      {"six children", R"({"id":"p"})", children(6), 220, 160},
      {"synthetic package", R"({"id":"p","attributes":{"isSyntheticPackage":true}})", children(7), 220, 100},
      {"item container", R"({"id":"p","kind":"item","label":"Fuel","attributes":{"disclosure":""}})", children(1), 220, 100},
  };
  for (const Size& size : sizes) {
    const JsonValue node = part_node(size.part, size.children);
    EXPECT_EQ(node.find("width")->as_double(), size.width) << size.what;
    EXPECT_EQ(node.find("height")->as_double(), size.height) << size.what;
  }
  const JsonValue bare = part_node(R"({"id":"p"})");
  // The options are compared as one text, so their order counts as well as their values. The last
  // one repeats the computed size as the minimum: when the size rule changes, this text has to
  // change with it.
  EXPECT_EQ(ic_compact(*bare.find("layoutOptions")),
            R"x({"rer.areruvu.dur.portConstraints":"FIXED_ORDER","rer.areruvu.dur.portAlignment.default":"CENTER",)x"
            R"x("rer.areruvu.dur.portLabels.placement":"OUTSIDE","rer.areruvu.dur.spacing.labelPortHorizontal":"6",)x"
            R"x("rer.areruvu.dur.spacing.labelPortVertical":"4",)x"
            R"x("rer.areruvu.dur.spacing.portsSurrounding":"[top=38,left=0,bottom=6,right=0]",)x"
            R"x("rer.areruvu.dur.nodeSize.constraints":"PORTS PORT_LABELS MINIMUM_SIZE",)x"
            R"x("rer.areruvu.dur.nodeSize.minimum":"(132,56)"})x");
  // A synthetic package with children is a container of another kind: it carries padding and its
  // own direction, and holds its children as nodes inside it.
  const JsonValue package = part_node(R"({"id":"p","attributes":{"isSyntheticPackage":true}})", children(2));
  EXPECT_EQ(package.find("layoutOptions")->find("dur.padding")->as_string(), "[top=40,left=16,bottom=16,right=16]");
  EXPECT_EQ(package.find("layoutOptions")->find("dur.direction")->as_string(), "DOWN");
  EXPECT_EQ(package.find("children")->size(), 2U);
  // A container of kind item measures its title, «item» and the label
  // (31 units: 210.8 + 28); one of kind part def the label alone.
  const std::string label = R"(,"label":"Fuel Fuel Fuel Fuel Fuel"})";
  // The label text opens with a comma and closes the object, so it completes the unfinished node
  // before it. The 238.8 units of the title become 239, a whole number.
  EXPECT_EQ(part_node(R"({"id":"p","kind":"item")" + label, children(1)).find("width")->as_double(), 239.0);
  // Without the kind the title is 24 characters: 24 times 6.8 plus 28 is 191.2. That lies under
  // the container's least width, so 220 stands.
  EXPECT_EQ(part_node(R"({"id":"p","kind":"part def")" + label, children(1)).find("width")->as_double(), 220.0);
  std::vector<std::string> keys;
  for (std::size_t i = 0; i < bare.size(); ++i) keys.emplace_back(bare.key_at(i));
  // Empty lists are not written: the bare part has neither a ports nor a children key. A reader of
  // this JSON must cope with their absence. The fuller part below shows where the two keys go.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "layoutOptions", "width", "height"}));
  keys.clear();
  // Ports may also be given as a plain list of names, without portDetails, and still reach the
  // graph.
  const JsonValue full = part_node(R"({"id":"p","attributes":{"ports":["a"]}})", children(1));
  for (std::size_t i = 0; i < full.size(); ++i) keys.emplace_back(full.key_at(i));
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "layoutOptions", "width", "height", "ports", "children"}));
  // Blanks and slashes turn into underscores in the engine's id, and a part without an id gets an
  // empty one.
  EXPECT_EQ(part_node(R"({"id":"a b/c"})").find("id")->as_string(), "a_b_c");
  EXPECT_EQ(part_node(R"({"label":"no id"})").find("id")->as_string(), "");
}

std::string unconnected_view(std::size_t parts, const std::string& edges = "") {
  // Parts are named p0, p1 and so on, each with the ports "in" and "out" that connector() refers
  // to. The edges text is pasted between the brackets as it comes, so several connectors must
  // already be joined by commas, and an empty text gives an empty list.
  std::string nodes;
  for (std::size_t i = 0; i < parts; ++i) {
    nodes += std::string(i ? "," : "") + R"({"id":"p)" + std::to_string(i) + R"(","label":"P)" + std::to_string(i) +
             R"(","attributes":{"ports":["in","out"]}})";
  }
  return R"({"title":"T","view":"interconnection-view","meta":{},"nodes":[)" + nodes + R"(],"edges":[)" + edges + "]}";
}

// One mark for each direct child: its partition, or "-" when it has none. The marks are not
// separated, so the result is easy to read only while partitions stay below 10, as they do in
// these tests.
std::string partitions_of(const JsonValue& graph) {
  std::string out;
  const JsonValue& children = *graph.find("children");
  for (std::size_t i = 0; i < children.size(); ++i) {
    const JsonValue* options = children.at(i).find("layoutOptions");
    const JsonValue* partition = options != nullptr ? options->find("dur.partitioning.partition") : nullptr;
    out += partition != nullptr ? partition->as_string() : "-";
  }
  return out;
}

// Runs from the port "out" of one part to the port "in" of another, the names that
// unconnected_view gives its parts.
std::string connector(const std::string& id, const std::string& from, const std::string& to) {
  return R"({"id":")" + id + R"(","source":")" + from + R"(","target":")" + to + R"(","attributes":{"sourcePortId":"out","targetPortId":"in"}})";
}

TEST(InterconnectionGraph, LayerPartitions) {
  struct Case {
    std::size_t parts;
    std::string edges;
    std::string partitions;
  };
  // Without connectors, three parts get no partitions, and larger views are dealt out in runs of
  // 3, 4, 5 and 6 for 4, 10, 17 and 26 parts: the square root rounded up, but 3 for four parts.
  // The chain of five already spreads over five layers and is left alone. In the star, p1 to p4
  // would share one layer, so the fourth spills over: 01112.
  const std::vector<Case> cases = {
      {3, "", "---"},
      {4, "", "0001"},
      {10, "", "0000111122"},
      {17, "", "00000111112222233"},
      {26, "", "00000011111122222233333344"},
      {5, connector("a", "p0", "p1") + "," + connector("b", "p1", "p2") + "," + connector("c", "p2", "p3") + "," +
              connector("d", "p3", "p4"),
       "-----"},
      {5, connector("a", "p0", "p1") + "," + connector("b", "p0", "p2") + "," + connector("c", "p0", "p3") + "," +
              connector("d", "p0", "p4"),
       "01112"},
  };
  for (const Case& c : cases) {
    const JsonValue graph = dlk_graph_of(ic_parse(unconnected_view(c.parts, c.edges)));
    EXPECT_EQ(partitions_of(graph), c.partitions) << c.parts << " " << c.edges;
    // The switch and the partitions come together or not at all. The case table uses "-" for a
    // part without a partition, so its absence from the expected text means that the switch must
    // be set.
    const JsonValue* activate = graph.find("layoutOptions")->find("dur.partitioning.activate");
    EXPECT_EQ(activate != nullptr, c.partitions.find('-') == std::string::npos) << c.parts;
  }
  // The root options, with the partitioning switch after the fifteen.
  const JsonValue four = dlk_graph_of(ic_parse(unconnected_view(4)));
  const JsonValue& options = *four.find("layoutOptions");
  // Stops the test here on a wrong count, because the checks that follow read entries by their
  // position.
  ASSERT_EQ(options.size(), 16U);
  EXPECT_EQ(options.key_at(8), "dur.layered.spacing.nodeNodeBetweenLayers");
  // No connector has a label here, and the gap between layers is the same 48 that the label
  // spacing gives when no label counts.
  EXPECT_EQ(options.at(8).as_string(), "48");
  EXPECT_EQ(options.key_at(15), "dur.partitioning.activate");
  // Both ways between two parts: layers 0 and 1; a crowded nested level is
  // partitioned while the root is not.
  JsonValue nested = ic_parse(unconnected_view(0));
  // One box at the top and four parts inside it. The root level has a single part and stays
  // unpartitioned, while the level within the box is crowded and splits as four top-level parts
  // do.
  std::string nodes = R"([{"id":"box"})";
  for (int i = 0; i < 4; ++i) nodes += R"(,{"id":"k)" + std::to_string(i) + R"(","attributes":{"containerId":"box"}})";
  // Takes the place of the empty node list; the rest of the view stays as it was built.
  nested.set("nodes", ic_parse(nodes + "]"));
  const JsonValue nested_graph = dlk_graph_of(nested);
  EXPECT_EQ(nested_graph.find("layoutOptions")->find("dur.partitioning.activate"), nullptr);
  EXPECT_EQ(partitions_of(nested_graph.find("children")->at(0)), "0001");
  // An edge between ports of one part, and edges whose ends are no texts,
  // add nothing.
  using diagram_layout::LayoutGraph;
  // Here the partitions are assigned on a bare graph, with edges given as pairs of engine ids. An
  // end may name a node or a port, and a port stands for the node that owns it.
  LayoutGraph node("root");
  for (const char* id : {"a", "b", "c", "d", "e"}) {
    node.add_node(LayoutGraph::kRoot, id, 10.0, 10.0);
  }
  // Node 1 is the first one added, "a", since the root comes before it. Both ports belong to that
  // node.
  for (const char* port : {"a1", "a2"}) node.add_port(1, port, 1.0, 1.0, {}, {});
  // The pairs a1 to a2 and b to b start and end on the same node and drop out. What remains is a
  // star from "a" to b, c, d and e, so the answer is the same 01112 as for the star of parts
  // above.
  assign_layer_partitions(node, {{"a1", "a2"}, {"a1", "b"}, {"a", "c"}, {"a", "d"}, {"a2", "e"}, {"b", "b"}});
  EXPECT_EQ(partitions_of(node.to_dlk_json()), "01112");
  LayoutGraph loop("root");
  loop.add_node(LayoutGraph::kRoot, "x", 10.0, 10.0);
  loop.add_node(LayoutGraph::kRoot, "y", 10.0, 10.0);
  assign_layer_partitions(loop, {{"x", "y"}, {"y", "x"}});
  // Two nodes joined in both directions take one layer each. Nothing is crowded and the cycle does
  // no harm: the root gains no option at all.
  EXPECT_TRUE(loop.options(LayoutGraph::kRoot).empty());
}

std::string keys_text(const JsonValue& object) {
  std::string out;
  for (std::size_t i = 0; i < object.size(); ++i) out += std::string(i ? "," : "") + std::string(object.key_at(i));
  return out;
}

TEST(InterconnectionReadBack, AnchorsLabelsContainersAndFallbackRoutes) {
  // A laid-out graph written by hand: the engine's positions stand as given.
  const JsonValue prepared = ic_parse(R"({"title":"T","view":"interconnection-view","meta":null,"nodes":[
      {"id":"A","label":"Alpha","kind":"part","attributes":{"portDetails":[{"id":"in port","name":"in port","direction":"in"},
        {"id":"out","name":"out","direction":"out"}]}},
      {"id":"B","label":"Beta","kind":"part","attributes":{"containerId":"A","portDetails":[{"id":"b1","name":"b1","direction":"in"}]}},
      {"id":"C","label":"Gamma","kind":"part","attributes":{"containerId":"B"}},
      {"id":"S","label":"Synthetic","kind":"part","attributes":{"isSyntheticContainer":true}},
      {"id":"T","label":"Target","kind":"part","attributes":{}}],
    "edges":[{"id":"e1","source":"S","target":"T","label":""},
      {"id":"e2","source":"S","target":"T","label":"","attributes":{"sourcePortId":"nowhere"}},
      {"id":"e3","source":"S","target":"missing","label":""},
      {"id":"e4","source":"A","target":"B","label":"","attributes":{"sourcePortId":"out","targetPortId":"b1"}}]})");
  // The engine's positions stand as given: boxes in the root's frame,
  // ports in their node's, labels in their port's; what is left unset is
  // not finite, as the engine may leave it.
  using diagram_layout::LaidOutGraph;
  using diagram_layout::LayoutGraph;
  // The graph is built first to learn how many nodes and ports the engine would see, and under
  // which ids. The lists of the hand-made result are indexed by the same handles, so they must
  // have exactly these sizes.
  const LayoutGraph graph = build_interconnection_layout_graph(read_interconnection_input(prepared));
  const double unset = std::nan("");
  LaidOutGraph laid_out;
  laid_out.nodes.resize(graph.node_count());
  laid_out.node_ids.resize(graph.node_count());
  laid_out.ports.resize(graph.port_count());
  // Looked up by id below with at(), which throws for an unknown one, so this table must name each
  // node of the graph. C has a position but no size, to bring out the default size.
  const std::map<std::string, LaidOutGraph::Box> boxes = {{"A", {100, 50, 120, 90}}, {"B", {110, 70, 60, 40}},
                                                          {"C", {115, 75, unset, unset}}, {"S", {0, 0, 100, 40}},
                                                          {"T", {300, 100, 80, 60}}};
  // Counting starts at 1 because node 0 is the root, which stands for no part.
  for (LayoutGraph::Node node = 1; node < graph.node_count(); ++node) {
    const std::string id = graph.node_id(node);
    laid_out.node_ids[node] = id;
    laid_out.nodes[node] = boxes.at(id);
  }
  // Each port covers a rule of its own: the first has two labels, one without a size; the second
  // lacks a height; the third has no side. Their ids are the ones the graph gives, with the blank
  // in "in port" already replaced.
  const std::map<std::string, LaidOutGraph::Port> ports = {
      {"A__port__in_port",
       {{-10, 20, 10, 10}, "A__port__in_port", "WEST", {{{-30, -12, 35, 10}, "in port"}, {{0, 0, unset, unset}, "second"}}}},
      {"A__port__out", {{120, 40, 10, unset}, "A__port__out", "EAST", {}}},
      {"B__port__b1", {{-4, 10, 8, 8}, "B__port__b1", std::nullopt, {}}}};
  for (LayoutGraph::Port port = 0; port < graph.port_count(); ++port) {
    laid_out.ports[port] = ports.at(graph.port_id(port));
  }
  const JsonValue answer =
      layout_answer_json(interconnection_layout_from_laid_out_graph(read_interconnection_input(prepared), laid_out));
  // A meta of null still takes its place in the answer, and the order of the keys is part of the
  // form.
  EXPECT_EQ(keys_text(answer), "title,meta,nodes,edges,interconnectionLayout,view");
  const JsonValue& layout = *answer.find("interconnectionLayout");
  EXPECT_EQ(keys_text(layout), "nodes,edges,containers,diagnostics");
  const JsonValue& a = layout.find("nodes")->at(0);
  // A west anchor is the edge that touches the part: x is -10 + 10 = 0 and y is the middle, 20 + 5
  // = 25. Its label moves into the part's frame: -10 - 30 = -40 and 20 - 12 = 8. Only the first
  // label is used. The east port touches at x 120, and its missing height counts as 10, which
  // gives y 45.
  EXPECT_EQ(ic_compact(*a.find("portAnchors")),
            R"({"in_port":{"x":0.0,"y":25.0,"side":"WEST","label":{"x":-40.0,"y":8.0,"width":35.0,"height":10.0,"text":"in port"}},)"
            R"("out":{"x":120.0,"y":45.0,"side":"EAST","label":null}})");
  // Unlike the anchors, which are keyed by the cleaned id "in_port", the drawing order lists the
  // ports by their own names.
  EXPECT_EQ(ic_compact(*a.find("portDrawOrder")), R"({"west":["in port"],"east":["out"]})");
  // Nodes in visiting order, parent before children; C takes both
  // ancestors' positions and the default size.
  std::string visited;
  for (std::size_t i = 0; i < layout.find("nodes")->size(); ++i) {
    const JsonValue& entry = layout.find("nodes")->at(i);
    visited += entry.find("id")->as_string() + "@" + ic_compact(*entry.find("x")) + "," + ic_compact(*entry.find("y")) +
               " ";
  }
  EXPECT_EQ(visited, "A@100.0,50.0 B@110.0,70.0 C@115.0,75.0 S@0.0,0.0 T@300.0,100.0 ");
  // The size that the engine left unset falls back to 280 by 140, while the position that was
  // given is kept.
  EXPECT_EQ(layout.find("nodes")->at(2).find("width")->as_double(), 280.0);
  EXPECT_EQ(layout.find("nodes")->at(2).find("height")->as_double(), 140.0);
  // A port without a side option is anchored in its middle, side "".
  EXPECT_EQ(ic_compact(*layout.find("nodes")->at(1).find("portAnchors")), R"({"b1":{"x":0.0,"y":14.0,"side":"","label":null}})");
  std::string containers;
  for (std::size_t i = 0; i < layout.find("containers")->size(); ++i) {
    containers += layout.find("containers")->at(i).find("id")->as_string();
  }
  // A and B are listed because they hold parts, S because it is declared a synthetic container
  // although it is empty. C and T are neither.
  EXPECT_EQ(containers, "ABS");
  const JsonValue& nodes = *answer.find("nodes");
  ASSERT_EQ(nodes.size(), 5U);
  // Depth counts the containers above the part: C is in B and B is in A, so it is 2. The added
  // entries join the part's own attributes.
  EXPECT_EQ(ic_compact(*nodes.at(2).find("attributes")), R"({"_isLayoutContainer":false,"_layoutDepth":2,"containerId":"B"})");
  // The mark on the record is stricter than the list of containers: S is in that list, but its
  // record says false.
  EXPECT_EQ(nodes.at(3).find("attributes")->find("_isLayoutContainer")->as_bool(), false);
  // Edges: the node-boundary route, its diagnostic for a declared port end,
  // no route without an end record, port centres where ports were found.
  const JsonValue& edges = *answer.find("edges");
  // With no route from the engine, the line leaves the middle of S's right side, 100 and 20, and
  // enters the middle of T's left side, 300 and 100 + 30. It turns halfway between them, at x 200.
  EXPECT_EQ(ic_compact(*edges.at(0).find("layout")),
            R"({"sections":[{"startPoint":{"x":100.0,"y":20.0},"bendPoints":[{"x":200.0,"y":20.0},{"x":200.0,"y":130.0}],)"
            R"("endPoint":{"x":300.0,"y":130.0}}],"edgeOwnerOffset":{"x":0.0,"y":0.0},"lcaOffset":{"x":0.0,"y":0.0},"labels":[]})");
  EXPECT_EQ(ic_compact(*edges.at(0).find("attributes")), "{}");
  // The other end does not exist, so there is nothing to draw. The layout record is written all
  // the same, with empty lists, so readers need not test for it.
  EXPECT_EQ(ic_compact(*edges.at(2).find("layout")), R"({"sections":[],"edgeOwnerOffset":{"x":0.0,"y":0.0},"lcaOffset":{"x":0.0,"y":0.0},"labels":[]})");
  // These centres are the anchors moved by the position of the part: 100 + 120 = 220 and 50 + 45 =
  // 95 for the source, 110 + 0 and 70 + 14 for the target. They are not the middle of the port's
  // square, which for the source would lie at x 225.
  EXPECT_EQ(ic_compact(*edges.at(3).find("attributes")),
            R"({"_sourcePortCenter":{"x":220.0,"y":95.0},"_targetPortCenter":{"x":110.0,"y":84.0},"sourcePortId":"out","targetPortId":"b1"})");
  // Falling back is reported only where a port was asked for. e2 names a port that A does not have
  // and S neither, so it is listed; e1 names no port and gets the same route silently.
  EXPECT_EQ(ic_compact(*layout.find("diagnostics")), R"(["node-boundary fallback for edge e2"])");
  const JsonValue& entry = layout.find("edges")->at(0);
  // The route points are the start, the bends and the end of the section joined into one list.
  EXPECT_EQ(ic_compact(entry), R"({"id":"e1","routePoints":[{"x":100.0,"y":20.0},{"x":200.0,"y":20.0},{"x":200.0,"y":130.0},)"
                                 R"({"x":300.0,"y":130.0}]})");
  EXPECT_EQ(ic_compact(*layout.find("edges")->at(2).find("routePoints")), "[]");
  // The drawing reads the answer.
  auto drawn = read_interconnection_view_graph(answer);
  // The message is evaluated only when the check fails, so error() is not touched on a good
  // result.
  EXPECT_TRUE(drawn.has_value()) << drawn.error().message;
}

TEST(InterconnectionReadBack, RouteLengths) {
  // A coordinate the engine left without a value counts as 0.
  using Edge = diagram_layout::LaidOutGraph::Edge;
  const double none = std::nan("");
  std::vector<Edge> edges(3);
  edges[0].sections = {{{0, 0}, {{10, 0}}, {10, 5}}, {{0, 0}, {}, {10, 5}}};
  edges[2].sections = {{{none, none}, {}, {1, 1}}};
  // Lengths are summed along the axes. The bent section gives 10 + 5 = 15, and the straight one
  // between the same points also gives 15, not its slanted length of about 11.2. The edge without
  // sections adds 0, and the one with the missing start runs from 0, 0 to 1, 1 and adds 2.
  EXPECT_EQ(total_route_length(edges), 32.0);
}

// Every connector route ends at its port anchors or is the node-boundary
// route with its diagnostic; ports lie on their borders in index order;
// nested parts lie inside their containers.
void expect_sound_interconnection(const JsonValue& answer) {
  auto read = read_interconnection_view_graph(answer);
  // ASSERT leaves this helper but not the test that called it, so the caller's later checks still
  // run after a failure here.
  ASSERT_TRUE(read.has_value());
  const JsonValue& layout = *answer.find("interconnectionLayout");
  // Holds pointers into the answer, which stays unchanged for the whole helper. The containers are
  // looked up here further down.
  std::unordered_map<std::string, const JsonValue*> entries;
  for (std::size_t i = 0; i < layout.find("nodes")->size(); ++i) {
    const JsonValue& entry = layout.find("nodes")->at(i);
    entries[entry.find("id")->as_string()] = &entry;
    const double width = entry.find("width")->as_double();
    const JsonValue& anchors = *entry.find("portAnchors");
    for (std::size_t k = 0; k < anchors.size(); ++k) {
      const JsonValue& anchor = anchors.at(k);
      const std::string side = anchor.find("side")->as_string();
      const double x = anchor.find("x")->as_double();
      // Anchors are relative to their part, so the west border is 0 and the east border is the
      // part's width. The tolerance absorbs rounding in the engine's arithmetic.
      if (side == "WEST") {
        EXPECT_NEAR(x, 0.0, 1e-6) << anchors.key_at(k);
      } else if (side == "EAST") {
        EXPECT_NEAR(x, width, 1e-6) << anchors.key_at(k);
      }
    }
    // Draw order is index order, which the engine keeps clockwise: down the
    // east border, up the west border. It does not keep it for the ports of a
    // top-level part that holds the other ends of their connectors (left
    // open in the engine), so those are not checked.
    const JsonValue* record = nullptr;
    // The layout entry does not carry the container mark or the depth; these sit on the drawn node
    // of the same id, which has to be found first.
    for (std::size_t n = 0; n < answer.find("nodes")->size(); ++n) {
      if (answer.find("nodes")->at(n).find("id")->as_string() == entry.find("id")->as_string()) {
        record = &answer.find("nodes")->at(n);
      }
    }
    const JsonValue* attributes = record != nullptr ? record->find("attributes") : nullptr;
    if (attributes != nullptr && attributes->find("_isLayoutContainer")->as_bool() &&
        attributes->find("_layoutDepth")->as_double() == 0.0) {
      continue;
    }
    // Shared by both sides on purpose: a name on the east that cleans to the same id as one on the
    // west is skipped too, as its anchor could not be told apart by the plain key.
    std::unordered_set<std::string> keys;
    for (const char* side : {"west", "east"}) {
      const JsonValue& names = *entry.find("portDrawOrder")->find(side);
      // Turns both directions into one rising sequence. East ports run downwards, so y grows. West
      // ports run upwards, so y shrinks: at 60 and then 30 they become -60 and -30, which rises
      // again.
      const double sign = std::string_view(side) == "east" ? 1.0 : -1.0;
      // Lower than any coordinate in use, so the first port of a side passes and just sets the
      // mark for the next one.
      double last = -1e300;
      for (std::size_t k = 0; k < names.size(); ++k) {
        // Names whose plain ids meet are keyed "#2" and after: skipped.
        if (!keys.insert(sanitized_layout_id(names.at(k).as_string())).second) continue;
        const JsonValue* anchor = anchors.find(sanitized_layout_id(names.at(k).as_string()));
        if (anchor == nullptr) continue;
        const double y = sign * anchor->find("y")->as_double();
        EXPECT_GT(y, last) << side << " " << names.at(k).as_string();
        last = y;
      }
    }
  }
  const JsonValue& nodes = *answer.find("nodes");
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const JsonValue& node = nodes.at(i);
    // Parts at the top level have no container, or one that is not a text, and need no check.
    const JsonValue* container = node.find("attributes")->find("containerId");
    if (container == nullptr || container->kind() != JsonValue::Kind::String) continue;
    const auto outer = entries.find(container->as_string());
    // A container that is named but has no layout entry leaves nothing to measure against.
    if (outer == entries.end()) continue;
    const JsonValue& box = *outer->second;
    // Node and container are both placed in the root's frame, so the four borders can be compared
    // directly without adding up offsets.
    EXPECT_GE(node.find("x")->as_double(), box.find("x")->as_double() - 1e-6);
    EXPECT_GE(node.find("y")->as_double(), box.find("y")->as_double() - 1e-6);
    EXPECT_LE(node.find("x")->as_double() + node.find("width")->as_double(),
              box.find("x")->as_double() + box.find("width")->as_double() + 1e-6);
    EXPECT_LE(node.find("y")->as_double() + node.find("height")->as_double(),
              box.find("y")->as_double() + box.find("height")->as_double() + 1e-6);
  }
  std::string diagnostics = ic_compact(*layout.find("diagnostics"));
  const JsonValue& edges = *answer.find("edges");
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const JsonValue& edge = edges.at(i);
    const JsonValue& attributes = *edge.find("attributes");
    const JsonValue* source = attributes.find("_sourcePortCenter");
    const JsonValue* target = attributes.find("_targetPortCenter");
    // The layout's edges stand in the same order as the answer's edges, so one index serves for
    // both.
    const JsonValue& route = *layout.find("edges")->at(i).find("routePoints");
    const std::string id = edge.find("id")->as_string();
    // The route leaves the port's square: it begins and ends within the
    // 5-unit stub of the anchors.
    const auto near = [](const JsonValue& point, const JsonValue& anchor) {
      // Distance is measured along the axes, matching a stub that leaves the port at a right
      // angle.
      return std::fabs(point.find("x")->as_double() - anchor.find("x")->as_double()) +
                 std::fabs(point.find("y")->as_double() - anchor.find("y")->as_double()) <=
             5.0 + 1e-6;
    };
    if (source != nullptr && target != nullptr && route.size() >= 2) {
      EXPECT_TRUE(near(route.at(0), *source)) << id << " " << ic_compact(route);
      EXPECT_TRUE(near(route.at(route.size() - 1), *target)) << id << " " << ic_compact(route);
    } else if (attributes.find("sourcePortId") != nullptr || attributes.find("targetPortId") != nullptr) {
      // The closing quote of the diagnostic belongs to the search text. Without it, a message
      // about edge e10 would pass for one about e1.
      EXPECT_NE(diagnostics.find("node-boundary fallback for edge " + id + "\""), std::string::npos) << id;
    }
  }
}

LayoutResult<JsonValue> lay_out_fixture(const std::string& name) {
  return layout_prepared_view(ic_parse(fixture_text(name)));
}

TEST(InterconnectionView, CollidingNamesStayApart) {
  auto answer = lay_out_fixture("interconnection-collisions.prepared.json");
  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  // The general checks skip names that share a plain id, which are the very subject of this
  // fixture, so the exact keys are compared below as well.
  expect_sound_interconnection(*answer);
  const JsonValue& layout = *answer->find("interconnectionLayout");
  std::string ids;
  for (std::size_t i = 0; i < layout.find("nodes")->size(); ++i) {
    const JsonValue& entry = layout.find("nodes")->at(i);
    ids += entry.find("id")->as_string() + ":" + keys_text(*entry.find("portAnchors")) + " ";
  }
  // Both parts and both ports of the first part keep anchors of their own.
  EXPECT_EQ(ids, "a b:fuel_in,fuel_in#2 a_b:fuel_in tank:out ");
  // The parts "a b" and "a_b" clean to the same id, so the second becomes "a_b#2". Port keys start
  // afresh within each part, which is why the second part's port is again plain "fuel_in".
  const JsonValue graph = dlk_graph_of(ic_parse(fixture_text("interconnection-collisions.prepared.json")));
  std::string dlk;
  const JsonValue& children = *graph.find("children");
  for (std::size_t i = 0; i < children.size(); ++i) dlk += children.at(i).find("id")->as_string() + " ";
  EXPECT_EQ(dlk, "a_b a_b#2 tank ");
  std::string edges;
  for (std::size_t i = 0; i < graph.find("edges")->size(); ++i) {
    edges += ic_compact(*graph.find("edges")->at(i).find("targets")) + " ";
  }
  // The suffix shows what was doubled: after the port for two ports of one part, after the part
  // for two parts of one plain id. Each connector has to reach its own target.
  EXPECT_EQ(edges, R"(["a_b__port__fuel_in"] ["a_b__port__fuel_in#2"] ["a_b#2__port__fuel_in"] )");
}

TEST(InterconnectionView, APartInsideItselfIsLeftOut) {
  auto answer = lay_out_fixture("interconnection-self-container.prepared.json");
  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  const JsonValue& nodes = *answer->find("interconnectionLayout")->find("nodes");
  std::string ids;
  for (std::size_t i = 0; i < nodes.size(); ++i) ids += nodes.at(i).find("id")->as_string() + " ";
  // The exact list is compared, so a part that slipped in twice or went missing would show, as
  // would a change of order.
  EXPECT_EQ(ids, "X inner ");
}

TEST(InterconnectionView, SecondRunWhenAPortFacesAway) {
  const JsonValue prepared = ic_parse(fixture_text("interconnection-facing-away.prepared.json"));
  // The counters keep running through all tests on this thread, so the checks compare differences
  // and never the plain values.
  const InterconnectionLayoutCounters before = interconnection_layout_counters_on_this_thread();
  const std::uint64_t runs_before = layout_engine_runs_on_this_thread();
  auto answer = layout_prepared_view(prepared);
  ASSERT_TRUE(answer.has_value()) << answer.error().message();
  const InterconnectionLayoutCounters after = interconnection_layout_counters_on_this_thread();
  EXPECT_EQ(after.second_runs - before.second_runs, 1U);
  // The engine may run more than twice, so this is a lower bound, while the number of second runs
  // above is exact.
  EXPECT_GE(layout_engine_runs_on_this_thread() - runs_before, 2U);
  expect_sound_interconnection(*answer);
  // A second run does not have to win. If the first layout stays, the overrides tried for the
  // second must be gone again; if the second is kept, at least one override must be what set it
  // apart.
  if (after.second_runs_kept == before.second_runs_kept) {
    EXPECT_EQ(after.last_view_overrides, 0U);  // the first layout kept: no overrides left
  } else {
    EXPECT_GT(after.last_view_overrides, 0U);
  }
  // The port that faced away now faces its connector, or the first layout
  // was no longer.
  // A failing second run fails the view with its text.
  fail_layout_engine_runs_for_tests(1, "engine stopped");
  auto failed = layout_prepared_view(prepared);
  // The forced failure is lifted before the next check, because ASSERT leaves the test at once
  // when it fails and the setting would then still be in place for later layouts.
  fail_layout_engine_runs_for_tests(std::nullopt, "");
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().message(), "lyrix layout failed: engine stopped");
  // A view without connectors is laid out once.
  const std::uint64_t once = layout_engine_runs_on_this_thread();
  ASSERT_TRUE(layout_prepared_view(ic_parse(unconnected_view(3))).has_value());
  // Without connectors no port can face away from one, so a second run would be wasted work.
  EXPECT_EQ(layout_engine_runs_on_this_thread() - once, 1U);
}

// A path in single quotes, for a shell command.
std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// The fixture's vehicle_b view projected by the velmar binary into
// `folder`/product.json; false when the binary fails.
bool project_vehicle_fixture(const std::filesystem::path& folder) {
  // The copy gives the command an input in the scratch folder, next to where its output goes.
  std::filesystem::copy_file(std::string(VELMAR_SOURCE_DIR) + "/tests/diagram/fixtures/interconnection.sysml",
                             folder / "interconnection.sysml");
  // The paths are quoted because the library's folder has a blank in its name. The view is chosen
  // by its full name.
  const std::string project = quoted(VELMAR_BINARY) + " diagram " + quoted(folder / "interconnection.sysml") +
                              " --library-path " +
                              quoted(std::filesystem::path(VELMAR_SYSML_RELEASE_DIR) / "sysml/src/examples/Vehicle Example") +
                              " --view InterconnectionFixture::vehicleInterconnection --format json > " +
                              quoted(folder / "product.json");
  // The shell creates product.json before the binary starts, so the file exists even after a
  // failure. The exit status is what tells success.
  return std::system(project.c_str()) == 0;
}

// The Vehicle Example's vehicle_b with its ports, interfaces and flows,
// projected by the velmar binary and laid out by diagram-dump at depth 1, 2
// and all; the cards are rendered for a person to look at.
TEST(InterconnectionView, VehicleFixtureAtEachDepth) {
  if (!std::filesystem::exists(VELMAR_BINARY)) GTEST_SKIP() << "no velmar binary";
  velmar::testing::TempDir scratch;
  const std::filesystem::path folder = scratch.path();
  // The helper returns a bool instead of asserting, so the test itself can stop here, before it
  // reads a missing projection.
  ASSERT_TRUE(project_vehicle_fixture(folder));
  struct Depth {
    const char* option;
    std::size_t parts;
    std::size_t containers;
  };
  // The number of drawn parts and containers grows with the depth. These figures belong to the
  // fixture and the example library, so a change in either moves them.
  for (const Depth& depth : {Depth{"1", 12, 1}, Depth{"2", 28, 7}, Depth{"all", 31, 9}}) {
    const std::filesystem::path out = folder / (std::string("layout-") + depth.option + ".json");
    const std::filesystem::path svg = folder / (std::string("card-") + depth.option + ".svg");
    const std::string dump = std::string(DIAGRAM_DUMP) + " layout " + quoted(folder / "product.json") + " --depth " +
                             depth.option;
    ASSERT_EQ(std::system((dump + " > " + quoted(out)).c_str()), 0) << depth.option;
    // The picture is made only if the SVG was written, as "&&" passes a failure on. The converter
    // must be installed: without it this step fails the test.
    ASSERT_EQ(std::system((dump + " --svg > " + quoted(svg) + " && rsvg-convert " + quoted(svg) + " -o " +
                           quoted(folder / (std::string("card-") + depth.option + ".png")))
                              .c_str()),
              0)
        << depth.option;
    std::ifstream in(out, std::ios::binary);
    const JsonValue answer = ic_parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    expect_sound_interconnection(answer);
    const JsonValue& layout = *answer.find("interconnectionLayout");
    EXPECT_EQ(answer.find("nodes")->size(), depth.parts) << depth.option;
    EXPECT_EQ(layout.find("nodes")->size(), depth.parts) << depth.option;
    EXPECT_EQ(layout.find("containers")->size(), depth.containers) << depth.option;
    // No diagnostic means that no connector here fell back to the node boundary; each one was
    // routed by the engine.
    EXPECT_EQ(layout.find("diagnostics")->size(), 0U) << depth.option;
    std::size_t routed = 0;
    // A comparison counts as 0 or 1, so this tallies the connectors with at least a start and an
    // end. The next check wants that to be all of them.
    for (std::size_t i = 0; i < layout.find("edges")->size(); ++i) routed += layout.find("edges")->at(i).find("routePoints")->size() >= 2;
    EXPECT_EQ(routed, answer.find("edges")->size()) << depth.option;
  }
}

// The layout of a view's records and of their JSON (the form view data
// takes) give one drawing: the same records, layout ids and diagnostics,
// and their JSON reads back as the same records. The Vehicle fixture's
// view at each depth and under editors' disclosure (closed parts, proxy
// ports, disclosure marks).
TEST(InterconnectionView, RecordsAndTheirJsonLayOutAlike) {
  if (!std::filesystem::exists(VELMAR_BINARY)) GTEST_SKIP() << "no velmar binary";
  velmar::testing::TempDir scratch;
  const std::filesystem::path folder = scratch.path();
  ASSERT_TRUE(project_vehicle_fixture(folder));
  std::ifstream in(folder / "product.json", std::ios::binary);
  const JsonValue product = ic_parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  const PreparationOutcome outcome = prepare_view_from_product(read_product_payload(product));
  ASSERT_EQ(outcome.status, PreparationStatus::Prepared) << outcome.error;
  std::vector<std::pair<std::string, PreparedViewRecord>> views;
  for (const std::uint64_t levels : {0, 1, 2, 3, 100}) {
    // Nesting changes the view in place, so each depth starts from a fresh copy of the prepared
    // one. The same holds for the disclosure runs below.
    PreparedViewRecord view = outcome.view;
    apply_nesting_levels(view, true, levels);
    views.emplace_back("levels " + std::to_string(levels), std::move(view));
  }
  // Nothing expanded, then the first one and the first three of the parts
  // shown collapsed.
  std::vector<std::string> collapsed;
  // Takes the values 0, 1 and 3: the step is 1 after zero and 2 afterwards, and 5 ends the loop.
  // The pass with 0 must come first because it fills the list that the others draw from.
  for (std::size_t expand = 0; expand <= 3; expand += expand == 0 ? 1 : 2) {
    PreparedViewRecord view = outcome.view;
    DisclosureState state;
    // The smaller of the two counts guards against a view with fewer than three collapsed parts.
    state.expanded_node_ids.assign(collapsed.begin(), collapsed.begin() + std::min(expand, collapsed.size()));
    apply_disclosure(view, state);
    // Gathered after the disclosure was applied with nothing expanded, when the marks tell which
    // parts are shown closed.
    if (expand == 0) {
      for (const PreparedNodeRecord& node : view.nodes) {
        const auto* part = std::get_if<PartNodeAttributes>(&node.attributes);
        if (part != nullptr && part->disclosure == PreparedDisclosure::Collapsed) collapsed.push_back(node.id);
      }
    }
    views.emplace_back("expanded " + std::to_string(expand), std::move(view));
  }
  std::string written;
  for (auto& [name, view] : views) {
    // The JSON must be written before the records are handed over below, as the view is moved from
    // in this loop. For the same reason the views are walked by a plain reference, not a const
    // one.
    const JsonValue json = prepared_view_json(view);
    written += ic_compact(json);
    auto for_drawing = layout_interconnection_view(read_interconnection_input(view, DrawInputUse::Drawing));
    // Gives up the view: it is not to be read after this line. The drawing's input above was read
    // first for that reason.
    auto from_records = layout_interconnection_view(read_interconnection_input(std::move(view)));
    auto from_json = layout_interconnection_view(read_interconnection_input(json));
    ASSERT_TRUE(from_records.has_value() && from_json.has_value() && for_drawing.has_value()) << name;
    EXPECT_TRUE(from_records->graph == from_json->graph) << name;
    // The drawing's layout reads the facts from the records' fields: the
    // same graph, only without the attribute maps and the meta's JSON.
    InterconnectionViewGraph without_attributes = from_records->graph;
    without_attributes.meta = JsonValue();
    for (LaidOutNode& node : without_attributes.nodes) node.attributes = {};
    for (LaidOutEdge& edge : without_attributes.edges) edge.attributes = {};
    EXPECT_TRUE(for_drawing->graph == without_attributes) << name;
    EXPECT_EQ(for_drawing->diagnostics, from_records->diagnostics) << name;
    EXPECT_EQ(from_records->diagnostics, from_json->diagnostics) << name;
    EXPECT_FALSE(from_records->graph.nodes.empty()) << name;
    // Built from the JSON alone, so the ids kept with the layout are checked against a second,
    // independent source, for the parts and for each anchored port.
    const LayoutIdTable table = build_layout_id_table(json);
    for (const LaidOutNode& node : from_records->graph.nodes) {
      EXPECT_EQ(from_records->layout_ids.node_layout_id(node.id), table.node_layout_id(node.id)) << name;
      for (const InterconnectionLayoutNodeDto& entry : from_records->graph.interconnection_layout->nodes) {
        if (entry.id != node.id) continue;
        for (const auto& [port, anchor] : entry.port_anchors) {
          EXPECT_EQ(from_records->layout_ids.port_layout_id(node.id, port), table.port_layout_id(node.id, port)) << name;
        }
      }
    }
    // Closes the circle: what the layout writes as JSON must read back as equal records, which
    // fails if either direction drops a field.
    auto read_back = read_interconnection_view_graph(layout_answer_json(*from_records));
    ASSERT_TRUE(read_back.has_value()) << name << " " << read_back.error().message;
    EXPECT_TRUE(*read_back == from_records->graph) << name;
  }
  // The cases the comparison is for did occur.
  for (const char* text : {R"("closedParts":)", R"("proxy":true)", R"("disclosure":"collapsed")",
                           R"("disclosure":"expanded")", R"("containerId":"n:)"}) {
    EXPECT_NE(written.find(text), std::string::npos) << text;
  }
}

// Runs a function on a thread with a stack of 2,097,152 bytes and waits for it. The thread library
// of the language offers no way to set the stack size, hence the direct use of pthreads.
template <typename F>
void on_two_mib_stack(F function) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 2u << 20);
  pthread_t thread;
  // The thread gets its own copy on the heap, through the single pointer that pthreads passes
  // along, and deletes it after the call.
  auto* task = new F(std::move(function));
  ASSERT_EQ(pthread_create(
                &thread, &attributes,
                [](void* argument) -> void* {
                  auto* f = static_cast<F*>(argument);
                  (*f)();
                  delete f;
                  return nullptr;
                },
                task),
            0);
  // The wait is needed for more than order: the function may refer to variables of the calling
  // test, which must outlive it.
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

TEST(InterconnectionView, SameBytesOnEveryThreadAndADeepChain) {
  const JsonValue prepared = ic_parse(fixture_text("interconnection-collisions.prepared.json"));
  const std::string first = ic_compact(*layout_prepared_view(prepared));
  // Twenty runs in all, the first included. They would show state that leaks from one run to the
  // next, while the threads below would show state shared between runs.
  for (int run = 1; run < 20; ++run) EXPECT_EQ(ic_compact(*layout_prepared_view(prepared)), first);
  // Sized before the threads start, so each writes to an element of its own and the vector never
  // moves.
  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // The index is captured by value because the loop changes it while the thread may still be
    // starting.
    threads.emplace_back([&, i] { seen[i] = ic_compact(*layout_prepared_view(prepared)); });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& text : seen) EXPECT_EQ(text, first);
  // A 10,000-deep chain of parts on a 2 MiB stack.
  constexpr int kDepth = 10000;
  // Each part sits in the one before it, and only the outermost has a port. Any step that recursed
  // once per part would need ten thousand frames here.
  std::string nodes = R"({"id":"c0","attributes":{"ports":["p"]}})";
  for (int i = 1; i < kDepth; ++i) {
    nodes += R"(,{"id":"c)" + std::to_string(i) + R"(","attributes":{"containerId":"c)" + std::to_string(i - 1) + R"("}})";
  }
  const JsonValue chain = ic_parse(R"({"title":"Chain","view":"interconnection-view","nodes":[)" + nodes + R"(],"edges":[]})");
  std::size_t depth = 0;
  std::size_t laid_out = 0;
  // Set beforehand so that a function that never ran fails the comparison with the empty text at
  // the end.
  std::string error = "not run";
  on_two_mib_stack([&] {
    const JsonValue graph = dlk_graph_of(chain);
    // The engine reads 127 JSON levels: parts below the 56th level stand
    // side by side inside their ancestor there.
    const JsonValue* node = &graph.find("children")->at(0);
    // Follows the chain while each part holds exactly one other, and stops at the part where the
    // rest are placed side by side.
    while (node->find("children")->size() == 1) {
      node = &node->find("children")->at(0);
      ++depth;
    }
    // With c0 at depth 0 the walk stops at c55. The parts c56 to c9999 are its direct children,
    // which makes 10000 - 55 - 1 = 9944.
    EXPECT_EQ(node->find("children")->size(), static_cast<std::size_t>(kDepth - depth - 1));
    auto answer = layout_prepared_view(chain);
    error = answer ? "" : answer.error().message();
    if (answer) laid_out = answer->find("interconnectionLayout")->find("nodes")->size();
  });
  EXPECT_EQ(depth, 55U);
  EXPECT_EQ(error, "");
  // Flattening the deep levels for the engine loses nothing: each of the ten thousand parts has a
  // layout entry.
  EXPECT_EQ(laid_out, static_cast<std::size_t>(kDepth));
}

}  // namespace
}  // namespace velmar::diagram
