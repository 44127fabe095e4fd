// The force and stress layouts through the diagram layout's door, on
// generated graphs (meshes, forests, several components, labels, ports,
// nesting, bend points from an earlier run): what every result must show,
// the cases of each step, the input errors and repeatability.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "force_fixture.hpp"
#include "velmar/common/json_value.hpp"
#include "velmar/diagram_layout/diagram_layout.hpp"
#include "velmar/lyrix/alg_force/force_provider.hpp"
#include "velmar/lyrix/engine/json_graph.hpp"
#include "velmar/lyrix/graph/random.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

using common::JsonValue;
using testing::ForceFixture;

// A generated input: nodes (a node may hold nodes of its own) and the
// edges, all written on the root.
struct GeneratedNode {
  std::string id;
  double width = 20;
  double height = 20;
  // Port p of node n gets the id "n.p" followed by p, and edges name that id to attach to the port
  // instead of the node.
  int ports = 0;
  bool label = false;
  std::optional<int> priority;
  std::vector<GeneratedNode> children;
  // Raw JSON members without braces, such as "a":1,"b":2. write_node adds the braces and puts the
  // commas between this text and what it appends.
  std::string options;
};

// Source and target each hold a node id or a port id. The generators fill this struct by position,
// as in {"m0", "m8", 2, 2, true}, so reordering the fields would silently change what those edges
// ask for.
struct GeneratedEdge {
  std::string source;
  std::string target;
  int labels = 0;
  // Written as an option only when above zero; with zero the edge carries no such option at all.
  int repulsive_power = 0;
  // Gives the edge two sections with bend points in the input, as an earlier run might have left
  // them. The result must still come back with exactly one section.
  bool old_route = false;
  std::optional<double> length;
};

struct GeneratedGraph {
  std::string name;
  std::vector<GeneratedNode> nodes;
  std::vector<GeneratedEdge> edges;
};

// Seventeen significant digits bring a double back unchanged after parsing, which the exact
// comparison of a fixed width relies on. The longest such text, with sign, point and a three-digit
// exponent, has 24 characters, so 32 bytes hold it.
std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Appends one node object to out and calls itself for the children. The inner options go only to
// nodes that have children, since those are laid out themselves; a leaf gets just its own options
// and priority.
void write_node(std::string& out, const GeneratedNode& node, const std::string& inner_options) {
  out += R"({"id":")" + node.id + R"(","width":)" + number(node.width) + R"(,"height":)" + number(node.height);
  std::string options = node.options;
  // The comma depends on whether anything was written before it: with no options of its own a node
  // yields "priority":3 alone, otherwise a comma comes first. The next step follows the same
  // pattern.
  if (node.priority) options += std::string(options.empty() ? "" : ",") + R"("priority":)" + std::to_string(*node.priority);
  if (!node.children.empty()) options += std::string(options.empty() ? "" : ",") + inner_options;
  if (!options.empty()) out += R"(,"layoutOptions":{)" + options + "}";
  if (node.label) out += R"(,"labels":[{"id":")" + node.id + R"(.l","text":"N","width":12,"height":8}])";
  if (node.ports > 0) {
    out += R"(,"ports":[)";
    for (int p = 0; p < node.ports; ++p) {
      if (p > 0) out += ",";
      // Node micro-layout places ports on the sides they name.
      static const char* const sides[] = {"WEST", "EAST", "NORTH", "SOUTH"};
      // The side follows from the index: a node with two ports gets p0 on the west and p1 on the
      // east, and a fifth port would be on the west again.
      out += R"({"id":")" + node.id + ".p" + std::to_string(p) + R"(","width":6,"height":6,)" +
             R"("layoutOptions":{"port.side":")" + sides[p % 4] + R"("}})";
    }
    out += "]";
  }
  if (!node.children.empty()) {
    out += R"(,"children":[)";
    for (std::size_t i = 0; i < node.children.size(); ++i) {
      if (i > 0) out += ",";
      write_node(out, node.children[i], inner_options);
    }
    out += "]";
  }
  out += "}";
}

// The layout options of every laid-out node, without braces.
std::string graph_text(const GeneratedGraph& graph, const std::string& options, double width = 0,
                       double height = 0) {
  // The options are used twice: on the root here, and through write_node on each node that has
  // children, so nested levels run the same algorithm. A size of 0 by 0 is written out as well,
  // not left away.
  std::string out = R"({"id":"root","width":)" + number(width) + R"(,"height":)" + number(height) +
                    R"(,"layoutOptions":{)" + options + R"(},"children":[)";
  for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
    if (i > 0) out += ",";
    write_node(out, graph.nodes[i], options);
  }
  out += R"(],"edges":[)";
  for (std::size_t i = 0; i < graph.edges.size(); ++i) {
    const GeneratedEdge& edge = graph.edges[i];
    if (i > 0) out += ",";
    // Edge ids come from the position in the list, so the i-th generated edge is "e" plus i, and
    // its labels and sections extend that id.
    const std::string id = "e" + std::to_string(i);
    out += R"({"id":")" + id + R"(","sources":[")" + edge.source + R"("],"targets":[")" + edge.target + R"("])";
    std::string edge_options;
    if (edge.repulsive_power > 0) edge_options += R"("force.repulsivePower":)" + std::to_string(edge.repulsive_power);
    if (edge.length) {
      edge_options += std::string(edge_options.empty() ? "" : ",") + R"("stress.desiredEdgeLength":)" + number(*edge.length);
    }
    if (!edge_options.empty()) out += R"(,"layoutOptions":{)" + edge_options + "}";
    if (edge.labels > 0) {
      out += R"(,"labels":[)";
      for (int l = 0; l < edge.labels; ++l) {
        if (l > 0) out += ",";
        out += R"({"id":")" + id + ".l" + std::to_string(l) + R"(","text":"L","width":16,"height":9})";
      }
      out += "]";
    }
    if (edge.old_route) {
      // The bend point at (-500, 900) lies far from the other points, and the second section
      // continues where the first ends. check_result accepts only a single section, so a layout
      // that merely kept this route fails.
      out += R"(,"sections":[{"id":")" + id + R"(.s0","startPoint":{"x":1,"y":2},"endPoint":{"x":3,"y":4},)"
             R"("bendPoints":[{"x":-500,"y":900},{"x":7,"y":8}]},{"id":")" +
             id + R"(.s1","startPoint":{"x":3,"y":4},"endPoint":{"x":5,"y":6}}])";
    }
    out += "}";
  }
  out += "]}";
  return out;
}

GeneratedNode plain(const std::string& id, double width = 20, double height = 20) {
  GeneratedNode node;
  node.id = id;
  node.width = width;
  node.height = height;
  return node;
}

// Nodes are numbered row by row: with 3 columns, row 2, column 2 is m8. Each node links to its
// right and lower neighbour where there is one, so 5 by 5 gives 25 nodes and 40 edges. Sizes grow
// with row and column, so no two nodes of one mesh have the same size.
GeneratedGraph mesh(int rows, int columns) {
  GeneratedGraph graph{"mesh", {}, {}};
  auto id = [columns](int r, int c) { return "m" + std::to_string(r * columns + c); };
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      graph.nodes.push_back(plain(id(r, c), 20 + 7 * c, 15 + 5 * r));
      if (c + 1 < columns) graph.edges.push_back({id(r, c), id(r, c + 1)});
      if (r + 1 < rows) graph.edges.push_back({id(r, c), id(r + 1, c)});
    }
  }
  return graph;
}

GeneratedGraph forest() {
  GeneratedGraph graph{"forest", {}, {}};
  Lcg48Random random(11);
  for (int i = 0; i < 30; ++i) {
    GeneratedNode node = plain("t" + std::to_string(i), 10 + random.next_int(30), 10 + random.next_int(20));
    // Every fourth node weighs more than the rest, so the graph mixes two priorities.
    node.priority = i % 4 == 0 ? 3 : 1;
    graph.nodes.push_back(node);
    // Five trees: each node hangs below an earlier node of its tree.
    if (i >= 5) graph.edges.push_back({"t" + std::to_string(i % 5 + 5 * random.next_int(i / 5)), node.id});
  }
  return graph;
}

// Four kinds of parts in one graph: a 3 by 3 mesh, a chain of six nodes, four nodes without edges,
// and two opposite edges between the mesh corners m0 and m8. New edges must not go after those
// two, because the bend point test finds the m0 to m8 edge by its place, second from the end.
GeneratedGraph several_components() {
  GeneratedGraph graph = mesh(3, 3);
  graph.name = "components";
  for (int i = 0; i < 6; ++i) {
    graph.nodes.push_back(plain("c" + std::to_string(i), 25, 12));
    // The two ones ask for one label and a repulsive power of 1 on each link of the chain.
    if (i > 0) graph.edges.push_back({"c" + std::to_string(i - 1), "c" + std::to_string(i), 1, 1});
  }
  for (int i = 0; i < 4; ++i) graph.nodes.push_back(plain("i" + std::to_string(i), 30 + 10 * i, 10));
  // Two labels, a repulsive power of 2 and an old route on the same edge. The power of 2 is what
  // the bend point test later expects to see as two bend points under force.
  graph.edges.push_back({"m0", "m8", 2, 2, true});
  graph.edges.push_back({"m8", "m0", 0, 1});
  return graph;
}

// The edges between ports cover the combinations of no, one or two labels, with and without
// repulsive power, and some old routes, by taking the index modulo 3, 4 and 5.
GeneratedGraph ports_and_labels() {
  GeneratedGraph graph{"ports", {}, {}};
  for (int i = 0; i < 12; ++i) {
    GeneratedNode node = plain("p" + std::to_string(i), 40, 30);
    node.ports = 2;
    node.label = i % 2 == 0;
    graph.nodes.push_back(node);
  }
  for (int i = 0; i < 12; ++i) {
    const std::string from = "p" + std::to_string(i) + ".p" + std::to_string(i % 2);
    // For i = 4 the edge runs from p4.p0 to p9.p1, as (4 * 5 + 1) % 12 is 9. No index maps to
    // itself here, so none of these edges is a self loop, which check_result would pass over.
    const std::string to = "p" + std::to_string((i * 5 + 1) % 12) + ".p" + std::to_string((i + 1) % 2);
    graph.edges.push_back({from, to, i % 3, i % 4 == 0 ? 1 : 0, i % 5 == 0});
  }
  // This edge names the nodes themselves, so the graph also has an edge that uses no port.
  graph.edges.push_back({"p3", "p7", 1, 0, true});
  return graph;
}

// Three groups with 4, 5 and 6 children, each a chain inside, and the groups chained on the root.
// Group 1 has labelled edges and group 2 edges with repulsive power. The groups start at 10 by 10,
// less than their padding needs, so their final size has to come from the layout.
GeneratedGraph nested() {
  GeneratedGraph graph{"nested", {}, {}};
  for (int g = 0; g < 3; ++g) {
    GeneratedNode group = plain("g" + std::to_string(g), 10, 10);
    for (int i = 0; i < 4 + g; ++i) {
      group.children.push_back(plain("g" + std::to_string(g) + "n" + std::to_string(i), 15 + 3 * i, 15));
      if (i > 0) {
        // The edge joins two children of a group but is listed on the root like all others; the
        // layout has to assign it to the group by its ends.
        graph.edges.push_back({"g" + std::to_string(g) + "n" + std::to_string(i - 1),
                               "g" + std::to_string(g) + "n" + std::to_string(i), g == 1 ? 1 : 0, g == 2 ? 1 : 0});
      }
    }
    graph.nodes.push_back(group);
    if (g > 0) graph.edges.push_back({"g" + std::to_string(g - 1), "g" + std::to_string(g)});
  }
  // An edge between levels is no edge of either layout.
  graph.edges.push_back({"g0", "g1n2"});
  return graph;
}

// The name is more than a text for failure messages: the bend point test picks its expected count
// by whether the name starts with "stress".
struct Layout {
  std::string name;
  std::string options;
};

const Layout kLayouts[] = {
    {"eades", R"("algorithm":"force","force.model":"EADES")"},
    {"fruchterman-reingold", R"("algorithm":"force","force.model":"FRUCHTERMAN_REINGOLD")"},
    {"stress XY", R"("algorithm":"stress")"},
    {"stress X", R"("algorithm":"stress","stress.dimension":"X")"},
    {"stress Y", R"("algorithm":"stress","stress.dimension":"Y")"},
};

// A text that does not parse is recorded as a failure without ending the test, and the caller goes
// on with a default JsonValue.
JsonValue parse(const std::string& text) {
  auto parsed = common::parse_json_value(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.has_value() ? std::move(*parsed) : JsonValue();
}

// Reports a failed layout itself and returns nothing, so callers may just skip the empty result
// without hiding the failure.
std::optional<JsonValue> lay_out(const std::string& text) {
  auto result = diagram_layout::layout_dlk_json_graph(parse(text));
  if (!result) {
    ADD_FAILURE() << result.error().message();
    return std::nullopt;
  }
  return std::move(*result);
}

// Reads a number and checks it at the same time. Some callers drop the returned value, because the
// call alone fails the test when the coordinate is missing or was written as null. The NAN
// returned then also fails any comparison made with it.
double member(const JsonValue& object, const char* key) {
  const JsonValue* value = object.find(key);
  if (value == nullptr || !value->is_number()) {
    ADD_FAILURE() << key << " missing or not a number in " << common::write_json_compact(object);
    return NAN;
  }
  return value->as_double();
}

struct Box {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  KVector centre() const { return {x + width / 2, y + height / 2}; }
  // Strictly inside: a point on the border does not count. check_result uses this to find the
  // routes whose end has no border point to test.
  bool contains(KVector p) const { return p.x > x && p.x < x + width && p.y > y && p.y < y + height; }
};

// The output's nodes by id, with absolute boxes; ports map to their nodes.
struct ReadBack {
  std::map<std::string, Box> nodes;
  std::map<std::string, std::string> node_of_port;
  // The root maps to the empty string. Two nodes are on the same level exactly when their entries
  // here are equal, which decides whether an edge between them belongs to a layout.
  std::map<std::string, std::string> parent_of;
  // Points into the JsonValue that was read, so the result must outlive this struct and stay
  // unchanged while it is used.
  std::map<std::string, const JsonValue*> node_json;
};

// Walks the tree with the absolute origin of the parent, since each node's x and y are relative to
// it. A child at x = 60 in a group whose absolute x is 50 gets a box at 110, and that corner
// becomes the origin for its own children.
void read_nodes(const JsonValue& node, const std::string& parent, KVector origin, ReadBack& out) {
  const std::string id = node.find("id")->as_string();
  const Box box{origin.x + member(node, "x"), origin.y + member(node, "y"), member(node, "width"),
                member(node, "height")};
  out.nodes[id] = box;
  out.parent_of[id] = parent;
  out.node_json[id] = &node;
  if (const JsonValue* ports = node.find("ports")) {
    for (std::size_t i = 0; i < ports->size(); ++i) {
      out.node_of_port[ports->at(i).find("id")->as_string()] = id;
      // The values are not kept; these calls only demand that each port has finite coordinates.
      // The label loop below does the same for x.
      member(ports->at(i), "x");
      member(ports->at(i), "y");
    }
  }
  if (const JsonValue* labels = node.find("labels")) {
    for (std::size_t i = 0; i < labels->size(); ++i) member(labels->at(i), "x");
  }
  if (const JsonValue* children = node.find("children")) {
    for (std::size_t i = 0; i < children->size(); ++i) read_nodes(children->at(i), id, {box.x, box.y}, out);
  }
}

// Both conditions are needed. For a box from (0, 0) to (10, 10) the point (0, 50) has the x of the
// left side but lies outside, and (5, 5) lies inside but at no side.
bool on_border(const Box& box, KVector p) {
  constexpr double tolerance = 1e-6;
  const bool inside = p.x >= box.x - tolerance && p.x <= box.x + box.width + tolerance &&
                      p.y >= box.y - tolerance && p.y <= box.y + box.height + tolerance;
  const bool at_side = std::abs(p.x - box.x) <= tolerance || std::abs(p.x - box.x - box.width) <= tolerance ||
                       std::abs(p.y - box.y) <= tolerance || std::abs(p.y - box.y - box.height) <= tolerance;
  return inside && at_side;
}

// Checks one result: every laid-out node holds its children inside its
// padding (50) and is sized to them and the routes' bend points, unless
// its size is fixed; every route runs from border to border; every number
// is finite (the export writes null for one that is not).
void check_result(const JsonValue& result, const std::string& what, bool fixed_size, double input_width) {
  ReadBack read;
  read_nodes(result, "", {0, 0}, read);
  // Bend points by the id of the node whose children the edge joins. They are collected in the
  // edge loop first, because the size check below has to count them as content of that node.
  std::map<std::string, std::vector<KVector>> bends_inside;
  const JsonValue* edges = result.find("edges");
  ASSERT_NE(edges, nullptr) << what;
  for (std::size_t i = 0; i < edges->size(); ++i) {
    const JsonValue& edge = edges->at(i);
    const std::string id = edge.find("id")->as_string();
    // Turns an edge end into a node id: a port id is replaced by its node, anything else is taken
    // as a node id already.
    auto end_node = [&](const char* key) {
      const std::string end = edge.find(key)->at(0).as_string();
      const auto port = read.node_of_port.find(end);
      return port == read.node_of_port.end() ? end : port->second;
    };
    const std::string source = end_node("sources");
    const std::string target = end_node("targets");
    if (const JsonValue* labels = edge.find("labels")) {
      for (std::size_t l = 0; l < labels->size(); ++l) member(labels->at(l), "y");
    }
    // Self loops and edges between levels are no edges of the layouts.
    if (source == target || read.parent_of[source] != read.parent_of[target]) continue;
    const JsonValue* sections = edge.find("sections");
    // The assertion leaves check_result at once, so the remaining edges and all sizes go unchecked
    // for this result, while the calling test continues with the next one.
    ASSERT_TRUE(sections != nullptr && sections->size() == 1) << what << " " << id;
    const JsonValue& section = sections->at(0);
    // The points are compared with the absolute boxes as they stand, with no parent's origin
    // added.
    const KVector start{member(*section.find("startPoint"), "x"), member(*section.find("startPoint"), "y")};
    const KVector end{member(*section.find("endPoint"), "x"), member(*section.find("endPoint"), "y")};
    const Box& from = read.nodes[source];
    const Box& to = read.nodes[target];
    // A target centre inside the source is where the route starts.
    if (!from.contains(to.centre())) { EXPECT_TRUE(on_border(from, start)) << what << " " << id; }
    // The same exception seen from the other end: when the source's centre lies inside the target,
    // the end point is not required to be on the border.
    if (!to.contains(from.centre())) { EXPECT_TRUE(on_border(to, end)) << what << " " << id; }
    if (const JsonValue* bends = section.find("bendPoints")) {
      for (std::size_t b = 0; b < bends->size(); ++b) {
        bends_inside[read.parent_of[source]].push_back({member(bends->at(b), "x"), member(bends->at(b), "y")});
      }
    }
  }

  for (const auto& [id, box] : read.nodes) {
    const JsonValue& node = *read.node_json[id];
    const JsonValue* children = node.find("children");
    if (children == nullptr || children->size() == 0) continue;
    constexpr double padding = 50.0;
    constexpr double tolerance = 1e-6;
    // Starting from the infinities lets the first child set all four bounds. There is at least
    // one, as nodes without children were skipped above.
    double min_x = INFINITY;
    double min_y = INFINITY;
    double max_x = -INFINITY;
    double max_y = -INFINITY;
    for (std::size_t i = 0; i < children->size(); ++i) {
      const Box& child = read.nodes[children->at(i).find("id")->as_string()];
      min_x = std::min(min_x, child.x);
      min_y = std::min(min_y, child.y);
      max_x = std::max(max_x, child.x + child.width);
      max_y = std::max(max_y, child.y + child.height);
    }
    // A bend point can lie beyond all the children, and then it, not a child, decides where the
    // padding begins.
    for (const KVector& bend : bends_inside[id]) {
      min_x = std::min(min_x, bend.x);
      min_y = std::min(min_y, bend.y);
      max_x = std::max(max_x, bend.x);
      max_y = std::max(max_y, bend.y);
    }
    EXPECT_NEAR(min_x, box.x + padding, tolerance) << what << " " << id;
    EXPECT_NEAR(min_y, box.y + padding, tolerance) << what << " " << id;
    // With a fixed size only the near sides and the unchanged width are tested. The content may
    // end anywhere, so the far sides are left out for the root.
    if (fixed_size && id == "root") {
      EXPECT_EQ(box.width, input_width) << what;
      continue;
    }
    // The tolerance on the far sides grows with the box, as rounding errors do: a width of 2000
    // allows 0.002, where the near sides allow one millionth.
    EXPECT_NEAR(max_x, box.x + box.width - padding, 1e-6 * box.width) << what << " " << id;
    EXPECT_NEAR(max_y, box.y + box.height - padding, 1e-6 * box.height) << what << " " << id;
  }
}

// Runs each of the five graphs through each of the five layouts, then looks at bend points and
// fixed sizes on the graph with several components.
TEST(ForceLayout, GeneratedGraphsKeepTheirChildrenInsideAndRoutesOnBorders) {
  const GeneratedGraph graphs[] = {mesh(5, 5), forest(), several_components(), ports_and_labels(), nested()};
  for (const GeneratedGraph& graph : graphs) {
    for (const Layout& layout : kLayouts) {
      const std::string what = graph.name + " / " + layout.name;
      const auto result = lay_out(graph_text(graph, layout.options));
      if (!result) continue;
      check_result(*result, what, false, 0);
    }
  }
  // The force run's bend points are in the route; stress has none.
  for (const Layout& layout : kLayouts) {
    const auto result = lay_out(graph_text(several_components(), layout.options));
    if (!result) continue;
    const JsonValue* edges = result->find("edges");
    // Second from the end is the edge from m0 to m8 with a repulsive power of 2. The export is
    // expected to keep the edges in input order.
    const JsonValue& two = edges->at(edges->size() - 2);
    const JsonValue* bends = two.find("sections")->at(0).find("bendPoints");
    const std::size_t count = bends == nullptr ? 0 : bends->size();
    EXPECT_EQ(count, layout.name.starts_with("stress") ? 0u : 2u) << layout.name;
  }
  // A parent whose size is fixed keeps it; its content still starts at
  // the padding.
  for (const Layout& layout : kLayouts) {
    // The input size of 333 by 222 is passed along with the option, and check_result must find the
    // same 333 again in the root's width.
    const auto result = lay_out(graph_text(several_components(), layout.options + R"(,"nodeSize.fixedGraphSize":true)",
                                           333, 222));
    if (result) check_result(*result, "fixed / " + layout.name, true, 333);
  }
}

// The force result serves as the starting position: a stress run limited to X has to leave each y
// where force alone puts it, and the other way round for Y.
TEST(ForceLayout, StressMovesOnlyItsDimension) {
  const GeneratedGraph graph = mesh(4, 4);
  const auto force = lay_out(graph_text(graph, R"("algorithm":"force")"));
  const auto along_x = lay_out(graph_text(graph, R"("algorithm":"stress","stress.dimension":"X")"));
  const auto along_y = lay_out(graph_text(graph, R"("algorithm":"stress","stress.dimension":"Y")"));
  ASSERT_TRUE(force && along_x && along_y);
  bool moved_x = false;
  bool moved_y = false;
  for (std::size_t i = 0; i < graph.nodes.size(); ++i) {
    const JsonValue& start = force->find("children")->at(i);
    const JsonValue& x_only = along_x->find("children")->at(i);
    const JsonValue& y_only = along_y->find("children")->at(i);
    EXPECT_NEAR(member(x_only, "y"), member(start, "y"), 1e-9);
    EXPECT_NEAR(member(y_only, "x"), member(start, "x"), 1e-9);
    // The threshold is far above the 1e-9 allowed for the fixed coordinate, so rounding does not
    // pass for movement. One moved node is enough, since single nodes may well stay in place.
    moved_x = moved_x || std::abs(member(x_only, "x") - member(start, "x")) > 1e-3;
    moved_y = moved_y || std::abs(member(y_only, "y") - member(start, "y")) > 1e-3;
  }
  EXPECT_TRUE(moved_x);
  EXPECT_TRUE(moved_y);
}

// The edge sets no desired length, so the distance of 100 is what the layout uses on its own. It
// must hold with and without the interactive option, although the input gives neither node a
// position.
TEST(ForceLayout, TwoStressNodesEndOneHundredApart) {
  for (const char* interactive : {"false", "true"}) {
    GeneratedGraph graph{"two", {plain("a", 20, 20), plain("b", 30, 10)}, {{"a", "b"}}};
    const auto result =
        lay_out(graph_text(graph, std::string(R"("algorithm":"stress","interactive":)") + interactive));
    ASSERT_TRUE(result);
    const JsonValue& a = result->find("children")->at(0);
    const JsonValue& b = result->find("children")->at(1);
    // The distance counts between centres, hence half of each size is added: 10 and 10 for a,
    // which is 20 by 20, and 15 and 5 for b, which is 30 by 10.
    const double dx = (member(a, "x") + 10) - (member(b, "x") + 15);
    const double dy = (member(a, "y") + 10) - (member(b, "y") + 5);
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy), 100.0, 1e-6) << interactive;
  }
}

// Compares as plain text, so equality means the same members, order and digits. A failed layout
// gives an empty string after lay_out has reported it.
std::string layout_text(const std::string& input) {
  const auto result = lay_out(input);
  return result ? common::write_json_compact(*result) : std::string();
}

TEST(ForceLayout, SeedOneRepeatsItselfAndSeedZeroDoesNot) {
  GeneratedGraph graph = several_components();
  const std::string inputs[] = {
      graph_text(graph, R"("algorithm":"force")"),
      graph_text(graph, R"("algorithm":"force","force.model":"EADES")"),
      graph_text(graph, R"("algorithm":"stress")"),
  };
  std::vector<std::string> expected;
  for (const std::string& input : inputs) expected.push_back(layout_text(input));
  // The three inputs take turns, so each repetition follows a run of a different input. A random
  // state or buffer carried over from one layout to the next would show as a changed text.
  for (int run = 0; run < 20; ++run) {
    ASSERT_EQ(layout_text(inputs[run % 3]), expected[static_cast<std::size_t>(run % 3)]) << run;
  }
  // Sized before the threads start, so that each one writes its own element without a lock and the
  // vector never reallocates under them.
  std::vector<std::string> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < 8; ++t) {
    // The index is captured by value because the loop changes it while the thread runs. Everything
    // else is shared by reference and stays alive until the joins.
    threads.emplace_back([&, t] {
      std::string all;
      for (const std::string& input : inputs) {
        // Calls the layout directly rather than through lay_out, and turns a failure into text.
        // The comparison after the joins then reports it on the main thread.
        auto result = diagram_layout::layout_dlk_json_graph(*common::parse_json_value(input));
        all += result ? common::write_json_compact(*result) : std::string("failed");
      }
      seen[t] = std::move(all);
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (const std::string& all : seen) EXPECT_EQ(all, expected[0] + expected[1] + expected[2]);

  const std::string clock_seeded = graph_text(graph, R"("algorithm":"force","randomSeed":0)");
  // Both calls get the identical text, so a difference can only come from the seed chosen at run
  // time.
  EXPECT_NE(layout_text(clock_seeded), layout_text(clock_seeded));
}

TEST(ForceLayout, InputErrorsChangeNothing) {
  // Through the door: a hyperedge fails the layout with the import's text.
  for (const char* algorithm : {"force", "stress"}) {
    for (const char* interactive : {"false", "true"}) {
      const std::string input = std::string(R"({"id":"r","layoutOptions":{"algorithm":")") + algorithm +
                                R"(","interactive":)" + interactive +
                                R"(},"children":[{"id":"a"},{"id":"b"},{"id":"c"}],)"
                                R"("edges":[{"id":"e","sources":["a"],"targets":["b","c"]}]})";
      auto result = diagram_layout::layout_dlk_json_graph(parse(input));
      ASSERT_FALSE(result.has_value()) << algorithm;
      // Compares the whole error, kind and message, so the text raised during import has to reach
      // the caller unchanged.
      EXPECT_EQ(result.error(), diagram_layout::DiagramLayoutError::layout_failed("Graph must not contain hyperedges."));
    }
  }

  // On the graph itself: an edge without a target (which the JSON import
  // refuses first) and a hyperedge leave the graph as it was, micro-layout
  // included.
  const LayoutService service = build_layout_service();
  struct Case {
    bool two_targets;
    const char* expected;
  };
  const Case cases[] = {{false, "Force layout needs every edge to have a source and a target."},
                        {true, "Graph must not contain hyperedges."}};
  for (const Case& c : cases) {
    for (const bool stress : {false, true}) {
      ForceFixture f;
      const NodeId a = f.child(0, 0);
      const NodeId b = f.child(40, 0);
      // The label and the port give the micro-layout something to place on this node, so if it ran
      // before the check, the export would differ.
      f.graph.create_label("a label", a);
      f.graph.create_port(a);
      f.edge(a, b);
      // Built by hand, as the fixture's edge helper always sets both ends. The valid edge from a
      // to b was added before it, so a layout that worked through the edges and failed only on
      // reaching this one would be noticed.
      const EdgeId broken = f.graph.create_edge(f.parent);
      f.graph.add_edge_source(broken, b);
      if (c.two_targets) {
        f.graph.add_edge_target(broken, a);
        f.graph.add_edge_target(broken, b);
      }
      // The exported text stands for the whole graph, so one comparison covers positions, sizes,
      // labels, ports and edges together.
      const std::string before = common::write_json_compact(export_json_graph(service, f.graph));
      const LayoutStatus status = stress ? stress_provider_layout(f.graph, f.parent) : force_layout(f.graph, f.parent);
      ASSERT_FALSE(status.has_value());
      EXPECT_EQ(std::string(status.error().what()), c.expected);
      EXPECT_EQ(common::write_json_compact(export_json_graph(service, f.graph)), before);
    }
  }

  // A node without children is left as it is.
  ForceFixture f;
  // Set before the snapshot is taken, so that the option itself cannot appear as a change.
  f.options().set(option_property::interactive, true);
  const std::string before = common::write_json_compact(export_json_graph(service, f.graph));
  EXPECT_TRUE(force_layout(f.graph, f.parent).has_value());
  EXPECT_TRUE(stress_provider_layout(f.graph, f.parent).has_value());
  EXPECT_EQ(common::write_json_compact(export_json_graph(service, f.graph)), before);
}

// More and larger graphs, for a sweep by hand:
// VELMAR_LAYOUT_SWEEP=full lyrix_alg_force_tests --gtest_filter='*Sweep*'.
TEST(ForceLayout, SweepOfRandomGraphs) {
  const char* sweep = std::getenv("VELMAR_LAYOUT_SWEEP");
  // The null test has to come first, since a std::string must not be built from a null pointer.
  // Skipping also leaves the test here.
  if (sweep == nullptr || std::string(sweep) != "full") GTEST_SKIP() << "set VELMAR_LAYOUT_SWEEP=full";
  // One generator serves all rounds, so each graph depends on the draws before it; changing or
  // leaving out a draw changes every later round.
  Lcg48Random random(5);
  for (int round = 0; round < 40; ++round) {
    GeneratedGraph graph{"random " + std::to_string(round), {}, {}};
    const int n = 20 + random.next_int(300);
    for (int i = 0; i < n; ++i) {
      GeneratedNode node = plain("r" + std::to_string(i), 5 + random.next_int(60), 5 + random.next_int(40));
      node.ports = random.next_int(3);
      node.label = random.next_bool();
      graph.nodes.push_back(node);
    }
    // Between no edge and 2n - 1 edges, so some graphs fall into many components and others are
    // dense.
    const int m = random.next_int(2 * n);
    for (int e = 0; e < m; ++e) {
      // Both ends are drawn independently, so self loops and repeated edges occur. check_result
      // passes over the self loops but tests each of the repeated ones.
      graph.edges.push_back({"r" + std::to_string(random.next_int(n)), "r" + std::to_string(random.next_int(n)),
                             random.next_int(3), random.next_int(3), random.next_int(4) == 0});
    }
    for (const Layout& layout : kLayouts) {
      const auto result = lay_out(graph_text(graph, layout.options));
      if (result) check_result(*result, graph.name + " / " + layout.name, false, 0);
    }
  }
}

}  // namespace
}  // namespace velmar::lyrix
