// Generated draw inputs of every record, from 10 to 10,000 nodes, written
// as JSON values (and as JSON text) and read back: equal to what was
// written.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram/view/draw_input.hpp"

namespace velmar::diagram {
namespace {

using common::JsonValue;

// A small deterministic generator (SplitMix64).
class Generator {
 public:
  // The seed is the whole state, so the same seed and the same order of calls give the same
  // records, and a failure can be repeated.
  explicit Generator(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    // The sums and products are meant to wrap around, which unsigned arithmetic defines.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. The argument must not be zero, as the remainder would be undefined.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  bool coin() { return (next() & 1) != 0; }
  // Mixes four kinds of double that are easy to lose on the way through text: whole numbers from
  // -1000 to 999, which must not come back as integers, sevenths with endless digits, minus zero,
  // and tiny values up to 99 * 1e-7.
  double coordinate() {
    switch (below(4)) {
      case 0: return static_cast<double>(below(2000)) - 1000.0;
      case 1: return static_cast<double>(next() % 1000000) / 7.0;
      case 2: return -0.0;
      default: return 1e-7 * static_cast<double>(below(100));
    }
  }
  // Joins stem, piece and number, so text("L") may give "LEngine42". The result always ends in a
  // digit and is never empty, even for an empty stem. The pieces bring in spaces, UTF-8, a quote
  // and a backslash, which JSON text has to escape. The 8 passed to below must match the number of
  // pieces.
  std::string text(const char* stem) {
    static const char* const pieces[] = {"", "a", "Engine", " spaced ", "\xC3\xA9t\xC3\xA9", "\xE4\xB8\xAD", "q\"b\\n", "x/y"};
    return std::string(stem) + pieces[below(8)] + std::to_string(below(100000));
  }
  JsonValue attribute_value() {
    switch (below(7)) {
      case 0: return JsonValue::unsigned_number(next());
      // Gives -1 to -1000, never zero or more: a whole number without a minus sign is parsed as
      // unsigned, and the kinds would then differ after the trip through text.
      case 1: return JsonValue::signed_number(-static_cast<std::int64_t>(below(1000)) - 1);
      case 2: return JsonValue::double_number(coordinate());
      case 3: return JsonValue::boolean(coin());
      case 4: return JsonValue::string(text("v"));
      case 5: {
        JsonValue list = JsonValue::array();
        list.push_back(JsonValue::string(text("e")));
        list.push_back(JsonValue());
        return list;
      }
      default: {
        JsonValue object = JsonValue::object();
        // The keys are set out of alphabetical order, z before a.
        object.set("z", JsonValue::unsigned_number(1));
        object.set("a", JsonValue::string(text("n")));
        return object;
      }
    }
  }
  // Gives none to three entries in random key order and leaves the arrangement to from_entries.
  AttributeMap attributes() {
    std::vector<AttributeMap::Entry> entries;
    const std::size_t count = below(4);
    for (std::size_t i = 0; i < count; ++i) entries.emplace_back(text("k"), attribute_value());
    return AttributeMap::from_entries(std::move(entries));
  }
  // Braces evaluate from left to right, so x is always drawn before y. The arguments of a plain
  // function call have no such fixed order.
  Point point() { return {coordinate(), coordinate()}; }
  std::optional<std::string> optional_text(const char* stem) {
    if (coin()) return std::nullopt;
    return text(stem);
  }
  std::vector<Point> points() {
    std::vector<Point> list(below(4));
    for (Point& p : list) p = point();
    return list;
  }
  // Start and end are left out independently, so sections with both, one or neither turn up.
  EdgeSection section() {
    EdgeSection s;
    if (coin()) s.start_point = point();
    s.bend_points = points();
    if (coin()) s.end_point = point();
    return s;
  }
  EdgeLayout layout() {
    EdgeLayout l;
    // The count is drawn once, in the loop's first part. Calling below in the condition instead
    // would draw a new limit on every pass.
    for (std::size_t i = below(3); i > 0; --i) l.sections.push_back(section());
    if (coin()) l.edge_owner_offset = point();
    if (coin()) l.lca_offset = point();
    for (std::size_t i = below(3); i > 0; --i) l.labels.push_back({coordinate(), coordinate(), coordinate(), coordinate()});
    return l;
  }
  // Compartments as the reader leaves them: no empty optional texts.
  CompartmentsWire compartments() {
    CompartmentsWire c;
    c.header = {text("part def"), text("N")};
    c.typed_by_name = optional_text("T");
    c.multiplicity = optional_text("[");
    // Zero to two items, each with or without its second text. Shared by the three fixed lists and
    // the collapsible sections, so each of them can also be empty.
    const auto items = [this] {
      std::vector<DetailItemWire> list(below(3));
      for (DetailItemWire& item : list) item = {text(""), optional_text("P")};
      return list;
    };
    c.attributes = items();
    c.parts = items();
    c.ports = items();
    for (std::size_t i = below(3); i > 0; --i) c.collapsible_sections.push_back({text("k"), text("T"), items(), coin()});
    return c;
  }
  // The id is "n" and the index, which is how edges and layouts refer to the node.
  LaidOutNode laid_out_node(std::size_t i) {
    LaidOutNode node{"n" + std::to_string(i), text("L"), text("part"), attributes(), coordinate(), coordinate(),
                     coordinate(), coordinate(), std::nullopt};
    if (coin()) node.compartments = compartments();
    return node;
  }
  // Both ends are drawn from the existing nodes, so no edge dangles, but source and target can be
  // the same node. Needs at least one node.
  LaidOutEdge laid_out_edge(std::size_t i, std::size_t nodes) {
    LaidOutEdge edge{"e" + std::to_string(i), "n" + std::to_string(below(nodes)), "n" + std::to_string(below(nodes)),
                     text(""), optional_text("flow"), attributes(), std::nullopt};
    if (coin()) edge.layout = layout();
    return edge;
  }
  JsonValue meta() {
    JsonValue object = JsonValue::object();
    object.set("viewKind", JsonValue::string(text("v")));
    object.set("count", attribute_value());
    return object;
  }

 private:
  std::uint64_t state_;
};

// Makes as many edges as nodes. The meta value is left at its default in about half the views, so
// its absence is covered too.
PreparedView prepared_view(Generator& g, std::size_t nodes) {
  PreparedView view{g.text("T"), "action-flow-view", {}, {}, g.coin() ? g.meta() : JsonValue()};
  for (std::size_t i = 0; i < nodes; ++i) view.nodes.push_back({"n" + std::to_string(i), g.text("L"), g.text(""), g.attributes()});
  for (std::size_t i = 0; i < nodes; ++i) {
    view.edges.push_back({"e" + std::to_string(i), "n" + std::to_string(g.below(nodes)), "n" + std::to_string(g.below(nodes)),
                          g.text(""), g.optional_text("succession"), g.attributes()});
  }
  return view;
}

BehaviorDrawInputWire behavior_draw_input(Generator& g, std::size_t nodes) {
  BehaviorDrawInputWire input{prepared_view(g, nodes), {}};
  // Entries are gathered in plain vectors and handed over at the end. They arrive in index order,
  // which is not key order, since "n10" sorts before "n2"; from_entries has to build the map from
  // that.
  std::vector<common::KeySortedMap<LaidOutRect>::Entry> positions;
  std::vector<common::KeySortedMap<std::vector<EdgeSection>>::Entry> sections;
  std::vector<common::KeySortedMap<std::vector<DlkLabelBox>>::Entry> labels;
  std::vector<std::string> shared;
  for (std::size_t i = 0; i < nodes; ++i) {
    positions.emplace_back("n" + std::to_string(i), LaidOutRect{g.coordinate(), g.coordinate(), 120, 40});
    sections.emplace_back("e" + std::to_string(i), std::vector<EdgeSection>{g.section(), g.section()});
    // Only about half the edges get a label, so the map of labels lacks some of the edge ids that
    // the map of sections has.
    if (g.coin()) {
      std::string text = g.text("");
      const double x = g.coordinate();
      const double y = g.coordinate();
      labels.emplace_back("e" + std::to_string(i),
                          std::vector<DlkLabelBox>{{{x, y, 30, 12}, "l" + std::to_string(i), std::move(text)}});
    }
    // About one edge in five, whether or not it has a label.
    if (g.below(5) == 0) shared.push_back("e" + std::to_string(i));
  }
  input.behavior_layout.positions = common::KeySortedMap<LaidOutRect>::from_entries(std::move(positions));
  input.behavior_layout.edge_sections_by_id =
      common::KeySortedMap<std::vector<EdgeSection>>::from_entries(std::move(sections));
  input.behavior_layout.edge_labels_by_id = common::KeySortedMap<std::vector<DlkLabelBox>>::from_entries(std::move(labels));
  input.behavior_layout.shared_label_edge_ids = common::KeySortedSet::from_texts(std::move(shared));
  return input;
}

GeneralViewGraph general_view_graph(Generator& g, std::size_t nodes) {
  GeneralViewGraph graph{g.text("T"), g.coin() ? g.meta() : JsonValue(), {}, {}};
  for (std::size_t i = 0; i < nodes; ++i) graph.nodes.push_back(g.laid_out_node(i));
  for (std::size_t i = 0; i < nodes; ++i) graph.edges.push_back(g.laid_out_edge(i, nodes));
  return graph;
}

InterconnectionViewGraph interconnection_view_graph(Generator& g, std::size_t nodes) {
  InterconnectionViewGraph graph{g.text("T"), g.meta(), {}, {}, std::nullopt, {}};
  // Read from the graph's own meta, so the two agree. The graphs are compared whole after the
  // trip, so these derived facts have to match as well.
  graph.drawn_meta = read_interconnection_meta(graph.meta);
  // Each part and connector with its facts, as the layout hands them over.
  for (std::size_t i = 0; i < nodes; ++i) {
    graph.nodes.push_back(g.laid_out_node(i));
    // Has to follow the push, because the facts are read from the attributes of the node now at
    // the back of the list.
    graph.nodes.back().part = read_interconnection_part_facts(graph.nodes.back().attributes);
  }
  for (std::size_t i = 0; i < nodes; ++i) {
    graph.edges.push_back(g.laid_out_edge(i, nodes));
    graph.edges.back().connector = read_interconnection_connector_facts(graph.edges.back().attributes);
  }
  // About one graph in four has no layout, which covers the empty optional. One draw decides it
  // for the whole graph.
  if (g.below(4) == 0) return graph;
  InterconnectionLayoutDto layout;
  for (std::size_t i = 0; i < nodes; ++i) {
    const double x = g.coordinate();
    const double y = g.coordinate();
    InterconnectionLayoutNodeDto node{{x, y, 160, 80}, "n" + std::to_string(i), {}, std::nullopt};
    std::vector<common::KeySortedMap<InterconnectionLayoutPortAnchor>::Entry> anchors;
    // Up to three ports on each node, with random names, sides and labels. A node can have none,
    // and then its anchor map is empty.
    for (std::size_t p = g.below(4); p > 0; --p) {
      InterconnectionLayoutPortAnchor anchor{g.coordinate(), g.coordinate(), g.coin() ? "WEST" : "EAST", std::nullopt};
      if (g.coin()) anchor.label = InterconnectionLayoutPortLabel{g.coordinate(), g.coordinate(), 20, 10, g.text("")};
      anchors.emplace_back(g.text("port"), std::move(anchor));
    }
    node.port_anchors = common::KeySortedMap<InterconnectionLayoutPortAnchor>::from_entries(std::move(anchors));
    if (g.coin()) node.port_draw_order = InterconnectionLayoutPortDrawOrder{{g.text("p")}, {g.text("p"), g.text("p")}};
    layout.nodes.push_back(std::move(node));
    layout.edges.push_back({"e" + std::to_string(i), g.points()});
    // Containers are rare, about one for ten nodes, so a small graph may have none.
    if (g.below(10) == 0) layout.containers.push_back({{0, 0, 500, 300}, "c" + std::to_string(i), g.text("C")});
  }
  graph.interconnection_layout = std::move(layout);
  return graph;
}

// Written as a value and read back; written as text, parsed and read back
// (up to 1,000 nodes).
template <typename Record, typename Write, typename Read>
void expect_round_trip(const Record& record, Write write, Read read, std::size_t nodes) {
  // Declared before the value built with it, so it is destroyed after it.
  common::JsonArena arena;
  JsonValue written = write(record, &arena);
  // The text has to be taken now, because the read on the next line moves the value away.
  const std::string text = common::write_json_compact(written);
  auto back = read(std::move(written));
  // On a failure ASSERT_TRUE leaves this function, so the result is never dereferenced without a
  // value. The comparison below only expects, and the trip through text still runs after a
  // mismatch.
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_TRUE(*back == record) << nodes << " nodes, as a value";
  // Through text once the tree is of a size whose every form shows.
  if (nodes > 1000) return;
  auto parsed = common::parse_json_value(text);
  ASSERT_TRUE(parsed) << parsed.error().to_string();
  auto again = read(std::move(*parsed));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_TRUE(*again == record) << nodes << " nodes, through text";
}

TEST(DrawInputRoundTrip, EveryRecordFromTenToTenThousandNodes) {
  for (const std::size_t nodes : {10u, 100u, 1000u, 10000u}) {
    // The node count doubles as the seed, so each size has its own repeatable data. The four
    // records share one generator, so reordering the calls changes what each of them contains.
    Generator g(nodes);
    expect_round_trip(prepared_view(g, nodes), prepared_view_to_json, read_prepared_view, nodes);
    expect_round_trip(
        behavior_draw_input(g, nodes),
        [](const BehaviorDrawInputWire& input, common::JsonArena* arena) { return behavior_draw_input_to_json(input, arena); },
        read_behavior_draw_input_wire, nodes);
    expect_round_trip(general_view_graph(g, nodes), general_view_graph_to_json, read_general_view_graph, nodes);
    expect_round_trip(interconnection_view_graph(g, nodes), interconnection_view_graph_to_json,
                      read_interconnection_view_graph, nodes);
  }
}

// Writing the same records gives the same text on every run and thread.
TEST(DrawInputRoundTrip, WritersGiveTheSameTextOnEveryRunAndThread) {
  Generator g(7);
  const GeneralViewGraph graph = general_view_graph(g, 500);
  // Every call makes its own arena, so the threads share nothing but the graph, which they only
  // read.
  const auto text = [&graph] {
    common::JsonArena arena;
    return common::write_json_compact(general_view_graph_to_json(graph, &arena));
  };
  const std::string first = text();
  for (int run = 0; run < 20; ++run) EXPECT_EQ(text(), first);
  // Sized in advance, so the references captured by the threads stay valid while more threads are
  // added.
  std::vector<std::string> outputs(8);
  std::vector<std::thread> threads;
  for (auto& output : outputs) threads.emplace_back([&output, &text] { output = text(); });
  // All threads must end before the outputs are compared, or a string could be read while it is
  // still being written.
  for (auto& thread : threads) thread.join();
  for (const auto& output : outputs) EXPECT_EQ(output, first);
}

}  // namespace
}  // namespace velmar::diagram
