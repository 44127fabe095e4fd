// Nesting levels and disclosure of prepared views: the cases of the
// rules, and random views (cycles and repeated ids included) against a
// plain walk-by-walk reading of the rules.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "../view/view_test_support.hpp"
#include "nesting_test_support.hpp"
#include "velmar/diagram/nesting/nesting.hpp"
#include "velmar/diagram/view/display_text.hpp"

namespace velmar::diagram {
namespace {

using common::JsonValue;
using nesting_testing::disclose_json;
using nesting_testing::nest_json;
using nesting_testing::nest_levels_json;
using view_testing::compact;
using view_testing::parse;

// The owners below a depth of a general view of these nodes.
std::vector<std::string> owners_below_depth(const JsonValue& nodes, std::uint64_t levels) {
  // The nodes are copied into a minimal document, so a caller's array stays intact and can still
  // be printed when an expectation fails.
  JsonValue view = JsonValue::object();
  view.append_member("view", JsonValue::string("general-view"));
  view.append_member("nodes", nodes);
  return collect_owners_below_depth(read_view_data(std::move(view)), levels);
}

// A node's owner as the rules name it: a non-empty text.
std::optional<std::string> owner_text(const JsonValue& node) {
  // Missing attributes, a missing owner, a number and an empty text all give nullopt. The caller
  // reads that as "no owner", which makes the node a root.
  const JsonValue* attributes = node.find("attributes");
  const JsonValue* owner = attributes == nullptr ? nullptr : attributes->find("owner");
  if (owner == nullptr || owner->kind() != JsonValue::Kind::String || owner->as_string().empty()) return std::nullopt;
  return owner->as_string();
}

// Ids come out in document order with duplicates kept, so comparing with this list checks the
// order of the nodes and the number of copies, not just which ids are left.
std::vector<std::string> ids_of(const JsonValue& view) {
  std::vector<std::string> out;
  for (const JsonValue& node : json_elements(view.find("nodes"))) out.push_back(json_member_text(node, "id"));
  return out;
}

// The pointer leads into the view passed in, so it must be used before that view is edited or
// assigned again. A missing node, missing attributes and a missing key all give nullptr.
const JsonValue* attr(const JsonValue& view, std::string_view id, std::string_view key) {
  for (const JsonValue& node : json_elements(view.find("nodes"))) {
    // The search ends at the first node with this id. If ids repeat, a key held by a later copy is
    // not found.
    if (json_member_text(node, "id") == id) return node.find("attributes") ? node.find("attributes")->find(key) : nullptr;
  }
  return nullptr;
}

// A ⊃ B ⊃ C, each labelled by its letter, C with port "inlet"; D at top.
const char* kAbc = R"({"view":"interconnection-view","nodes":[
  {"id":"A","label":"A","attributes":{}},
  {"id":"B","label":"B","attributes":{"containerId":"A"}},
  {"id":"C","label":"C","attributes":{"containerId":"B","portDetails":[{"id":"c-in","name":"inlet"}],"ports":["inlet"]}},
  {"id":"D","label":"D","attributes":{"portDetails":[{"id":"d1","name":"d1"}]}}],
  "edges":[{"id":"e1","source":"C","target":"A","attributes":{"sourcePortId":"c-in","targetPortId":"a1"}},
           {"id":"e2","source":"C","target":"A","attributes":{"sourcePortId":"c-in"}},
           {"id":"e3","source":"C","target":"B"},
           {"id":"e4","source":"nobody","target":"A"}]})";

// With one level, A has depth 0 and is open, while B has depth 1 and is closed. C lies in B, so C
// goes and its connections must end on B instead.
TEST(NestedInterconnection, DepthOneClosesBAndProxiesC) {
  JsonValue view = parse(kAbc);
  nest_levels_json(view, true, 1);
  EXPECT_EQ(ids_of(view), (std::vector<std::string>{"A", "B", "D"}));
  EXPECT_EQ(compact(*attr(view, "B", "closedParts")), "1");
  // The proxy id is put together from the closed part B, the hidden part C and the port name
  // "inlet", not the port id "c-in". Edges e1 and e2 both leave through that port, yet B gets a
  // single proxy.
  EXPECT_EQ(compact(*attr(view, "B", "portDetails")), R"([{"id":"proxy:B:C.inlet","name":"C.inlet","proxy":true}])");
  EXPECT_EQ(compact(*attr(view, "B", "ports")), R"(["C.inlet"])");
  EXPECT_EQ(compact(*view.find("meta")), R"({"nestingLevels":1,"closedPartCount":1})");
  const JsonValue& edges = *view.find("edges");
  ASSERT_EQ(edges.size(), 2u);  // e3 lies inside B, e4 names no node
  // The source moves from C to B and takes the proxy as its port, while the target end keeps A and
  // a1. The whole text is compared, so the order of the members counts too.
  EXPECT_EQ(compact(edges.at(0)),
            R"({"id":"e1","source":"B","target":"A","attributes":{"sourcePortId":"proxy:B:C.inlet","targetPortId":"a1",)"
            R"("sourceNodeId":"B","targetNodeId":"A","sourceId":"proxy:B:C.inlet","targetId":"a1","proxySource":"C.inlet"}})");
  EXPECT_EQ(json_member_text(*edges.at(1).find("attributes"), "sourcePortId"), "proxy:B:C.inlet");
}

TEST(NestedInterconnection, ModesAndUnchangedViews) {
  JsonValue view = parse(kAbc);
  // With limited false the level count has no effect; if it were read, a count of 0 would close A
  // and hide B and C.
  nest_levels_json(view, false, 0);
  EXPECT_EQ(compact(view), compact(parse(kAbc)));
  JsonValue general = parse(R"({"view":"state-transition-view","nodes":[{"id":"x"}]})");
  nest_levels_json(general, true, 0);
  EXPECT_EQ(compact(general), R"({"view":"state-transition-view","nodes":[{"id":"x"}]})");

  view = parse(kAbc);
  // At limit 0 even a top part fails the test depth < levels, since 0 < 0 is false. A closes and
  // hides both B and C, which gives the count 2.
  nest_levels_json(view, true, 0);  // every non-synthetic part is closed
  EXPECT_EQ(ids_of(view), (std::vector<std::string>{"A", "D"}));
  EXPECT_EQ(compact(*attr(view, "A", "closedParts")), "2");

  view = parse(kAbc);
  // An empty expanded set still leaves the top part A open, because parts at depth 0 need no
  // entry. B is at depth 1 and not listed, so it collapses over C.
  nest_json(view, NestingMode{ExpandedSet{}});
  EXPECT_EQ(ids_of(view), (std::vector<std::string>{"A", "B", "D"}));
  EXPECT_EQ(compact(*attr(view, "B", "disclosure")), R"("collapsed")");
  // A carries no disclosure state because it is open whatever the set holds. B has one because its
  // state depends on the set.
  EXPECT_EQ(attr(view, "A", "disclosure"), nullptr);
  EXPECT_EQ(view.find("meta")->find("nestingLevels"), nullptr);
  view = parse(kAbc);
  nest_json(view, NestingMode{ExpandedSet{{"B"}}});
  EXPECT_EQ(ids_of(view), (std::vector<std::string>{"A", "B", "C", "D"}));
  EXPECT_EQ(compact(*attr(view, "B", "disclosure")), R"("expanded")");

  // Nothing hidden, no states, no edge changed: the view is untouched.
  JsonValue flat = parse(R"({"view":"interconnection-view","nodes":[{"id":"a"},{"id":"b"}],"edges":[{"source":"a","target":"b"}]})");
  // The text is taken first because the call rewrites the view in place. Equal text afterwards
  // also shows that no meta was added.
  const std::string before = compact(flat);
  nest_levels_json(flat, true, 1);
  EXPECT_EQ(compact(flat), before);

  // A synthetic container adds no level and is always open.
  JsonValue synthetic = parse(R"({"view":"interconnection-view","nodes":[
      {"id":"g","attributes":{"isSyntheticContainer":true}},{"id":"p","attributes":{"containerId":"g"}},
      {"id":"q","attributes":{"containerId":"p"}}],"edges":[]})");
  // Part p sits in the synthetic g, which adds no level, so p has depth 0. Being open, g lets p
  // show even at limit 0, but p itself is closed there and hides q.
  nest_levels_json(synthetic, true, 0);
  EXPECT_EQ(ids_of(synthetic), (std::vector<std::string>{"g", "p"}));
}

// P is at depth 1, so limit 1 closes it over "inner" and limit 2 opens it. The three edges show
// what closing does to a port that names a bus port, and to self-connections with different
// connector owners.
TEST(NestedInterconnection, BusPortsAndConnectorOwners) {
  const char* text = R"({"view":"interconnection-view","nodes":[
      {"id":"top","attributes":{}},
      {"id":"P","label":"P","attributes":{"containerId":"top","ports":["b","x"],
        "portDetails":[{"id":"p","name":"b","attributes":{"busPortId":"BUS"}},{"id":"x","name":"x"}]}},
      {"id":"Q","attributes":{"containerId":"top"}},
      {"id":"inner","attributes":{"containerId":"P"}}],
      "edges":[{"id":"bus","source":"P","target":"Q","attributes":{"sourcePortId":"p"}},
               {"id":"own","source":"P","target":"P","attributes":{"connectorOwner":"P"}},
               {"id":"other","source":"P","target":"P","attributes":{"connectorOwner":"Q"}}]})";
  JsonValue view = parse(text);
  nest_levels_json(view, true, 1);
  const JsonValue& edges = *view.find("edges");
  // Edge "own" belongs to P itself and goes when P closes. Edge "other" has the same two ends but
  // is owned by Q, so it stays.
  ASSERT_EQ(edges.size(), 2u);
  EXPECT_EQ(json_member_text(*edges.at(0).find("attributes"), "sourcePortId"), "BUS");
  EXPECT_EQ(json_member_text(*edges.at(0).find("attributes"), "sourceId"), "BUS");
  EXPECT_EQ(json_member_text(edges.at(1), "id"), "other");
  // Port "b" leaves the list because its edge now ends on BUS; the plain port "x" is kept.
  EXPECT_EQ(compact(*attr(view, "P", "ports")), R"(["x"])");
  // The text is parsed again because the first nesting has already changed the ports and edges of
  // this view.
  view = parse(text);
  nest_levels_json(view, true, 2);  // P open: the port stays
  EXPECT_EQ(json_member_text(*view.find("edges")->at(0).find("attributes"), "sourcePortId"), "p");
}

TEST(GeneralDisclosure, OwnersRootsAndCompartments) {
  const char* text = R"({"view":"general-view","meta":{"exposedRoots":["r"]},"nodes":[
      {"id":"r","attributes":{"typedCompartments":[{"members":[{"id":"a"},{"id":""},{"id":"zz"}]},{"members":[{"id":"a"}]}]}},
      {"id":"a","attributes":{"owner":"r"}},
      {"id":"b","attributes":{"owner":"a"}},
      {"id":"other"},
      {"id":"n:7"},{"id":"n7","attributes":{"owner":7}},{"id":"neg","attributes":{"owner":-7}},
      {"id":"x","attributes":{"owner":"y"}},{"id":"y","attributes":{"owner":"x"}},
      {"id":"lost","attributes":{"owner":"missing"}}],
      "edges":[{"source":"r","target":"a"},{"source":"a","target":"b"},{"source":"other","target":"r"}]})";
  JsonValue view = parse(text);
  // Exposed root r is expanded, so a shows; a is not expanded, so b stays hidden. The nodes not
  // reached from r go as well, even "other", which has no owner. The section states include a
  // repeated key and one for an unknown node.
  disclose_json(view, DisclosureState{{"r"}, {{"r", "k", false}, {"r", "j", true}, {"r", "k", true}, {"gone", "k", true}}});
  EXPECT_EQ(ids_of(view), (std::vector<std::string>{"r", "a"}));
  EXPECT_EQ(compact(*attr(view, "r", "disclosure")), R"("expanded")");
  EXPECT_EQ(compact(*attr(view, "a", "disclosure")), R"("collapsed")");
  // Member "a" is drawn as a node of its own and leaves the compartments. The first keeps its
  // empty id and "zz", which no node bears; the second had nothing but "a" and is dropped whole.
  EXPECT_EQ(compact(*attr(view, "r", "typedCompartments")), R"([{"members":[{"id":""},{"id":"zz"}]}])");
  // For a repeated section key the last value wins but the first position stays: k is false, then
  // true, and still comes before j. The state for "gone" leaves no trace.
  EXPECT_EQ(compact(*attr(view, "r", "compartmentSectionState")), R"({"k":true,"j":true})");
  EXPECT_EQ(compact(*view.find("edges")), R"([{"source":"r","target":"a"}])");

  view = parse(text);
  view.set("meta", JsonValue::object());
  // Without exposed roots, the nodes without an owner are the roots. Owner number 7 means the id
  // "n:7", so n7 shows under it. x and y own each other and stay hidden though both are expanded,
  // as does "lost", whose owner is missing.
  disclose_json(view, DisclosureState{{"n:7", "x", "y"}, {}});
  EXPECT_EQ(ids_of(view), (std::vector<std::string>{"r", "other", "n:7", "n7"}));
  EXPECT_EQ(attr(view, "other", "typedCompartments"), nullptr);

  JsonValue browser = parse(R"({"view":"browser-view","meta":7})");
  // In a browser view the listed ids become the collapsed rows, in the order given and with the
  // duplicate "b" kept. The meta value 7 is not an object and is replaced by one.
  disclose_json(browser, DisclosureState{{"b", "a", "b"}, {}});
  EXPECT_EQ(compact(browser), R"({"view":"browser-view","meta":{"collapsedRowIds":["b","a","b"]}})");
}

TEST(GeneralDisclosure, NestingLevels) {
  const char* text = R"({"view":"general-view","nodes":[{"id":"n:1"},{"id":"a","attributes":{"owner":1}},
      {"id":"b","attributes":{"owner":"a"}},{"id":"c","attributes":{"owner":"b"}},
      {"id":"neg","attributes":{"owner":-1}},{"id":"e","attributes":{"owner":""}}]})";
  // Owner 1 stands for "n:1" at depth 0, a is at depth 1 and b at depth 2, so two levels take the
  // first two. The result is sorted by text, not by depth. The owners -1 and "" add nothing.
  EXPECT_EQ(owners_below_depth(*parse(text).find("nodes"), 2), (std::vector<std::string>{"a", "n:1"}));
  EXPECT_TRUE(owners_below_depth(*parse(text).find("nodes"), 0).empty());
  JsonValue view = parse(text);
  nest_levels_json(view, true, 0);
  EXPECT_EQ(compact(*view.find("meta")), R"({"nestingLevels":0})");
}

// Owner depths against the bounded walk through the owner map.
TEST(GeneralDisclosure, OwnerDepthsFollowTheWalk) {
  // A fixed seed makes each run draw the same views, so a failure can be repeated.
  std::mt19937 random(112);
  for (int round = 0; round < 200; ++round) {
    const int n = 1 + static_cast<int>(random() % 10);
    JsonValue nodes = JsonValue::array();
    std::map<std::string, std::string> owner_map;
    for (int i = 0; i < n; ++i) {
      JsonValue node = JsonValue::object();
      // Ids are drawn from n values for n nodes, so some repeat and others are missing. Owners may
      // therefore name no node at all.
      const std::string id = "n:" + std::to_string(random() % n);
      node.set("id", JsonValue::string(id));
      JsonValue attributes = JsonValue::object();
      // The result runs from -2 to n - 1, and both negative values mean no owner. For n = 3 the
      // draw is 0 to 4 and the owner -2 to 2.
      const int owner = static_cast<int>(random() % (n + 2)) - 2;
      if (owner >= 0) {
        if (random() % 2) {
          attributes.set("owner", JsonValue::unsigned_number(static_cast<std::uint64_t>(owner)));
        } else {
          attributes.set("owner", JsonValue::string("n:" + std::to_string(owner)));
        }
        // For a repeated id the last node that has an owner decides. A later copy without an owner
        // does not clear the entry.
        owner_map[id] = "n:" + std::to_string(owner);
      }
      node.set("attributes", std::move(attributes));
      nodes.push_back(std::move(node));
    }
    const std::uint64_t levels = random() % 4;
    std::set<std::string> expected;
    for (const auto& [id, owner] : owner_map) {
      std::uint64_t depth = 0;
      std::string at = owner;
      // A cycle would keep this walk going for ever, so it stops at n + 1 steps. The bound can
      // show in the result: with n = 1 and a node owning itself, depth ends at 2, which is still
      // below a limit of 3, so the owner is expected.
      while (owner_map.count(at) && depth < static_cast<std::uint64_t>(n) + 1) {
        at = owner_map[at];
        ++depth;
      }
      if (depth < levels) expected.insert(owner);
    }
    // The set is sorted and free of duplicates, so this comparison also requires the collected
    // owners to be sorted and named once.
    EXPECT_EQ(owners_below_depth(nodes, levels), std::vector<std::string>(expected.begin(), expected.end()))
        << compact(nodes) << " " << levels;
  }
}

// The rules read walk by walk, for small views.
struct Reference {
  // The index points into this vector, so the nodes must not be added to or moved once it is
  // filled.
  std::vector<JsonValue> nodes;
  std::map<std::string, const JsonValue*> index;
  // Held by reference, so the mode has to outlive the Reference.
  const NestingMode& mode;
  Reference(const JsonValue& view, const NestingMode& m) : mode(m) {
    for (const JsonValue& n : json_elements(view.find("nodes"))) nodes.push_back(n);
    // This loop runs after the copying is done, since a growing vector would leave the pointers
    // dangling. For a repeated id the last node overwrites the earlier ones, so its container and
    // synthetic flag count for all copies.
    for (const JsonValue& n : nodes) index[json_member_text(n, "id")] = &n;
  }
  std::optional<std::string> container_of(const std::string& id) const {
    const auto found = index.find(id);
    if (found == index.end()) return std::nullopt;
    const JsonValue* a = found->second->find("attributes");
    const JsonValue* c = a ? a->find("containerId") : nullptr;
    // A container counts when it is a non-empty text that names a node of the view. Otherwise the
    // part is treated as a top part.
    if (!c || c->kind() != JsonValue::Kind::String || c->as_string().empty() || !index.count(c->as_string())) return std::nullopt;
    return c->as_string();
  }
  bool synthetic(const std::string& id) const {
    // at() throws for an unknown id, so callers pass ids taken from the index or from
    // container_of, which checks them.
    const JsonValue* a = index.at(id)->find("attributes");
    const JsonValue* s = a ? a->find("isSyntheticContainer") : nullptr;
    return s && s->kind() == JsonValue::Kind::Bool && s->as_bool();
  }
  bool open(const std::string& id) const {
    // Tested before any depth is counted, so a synthetic container is open even at limit 0.
    if (synthetic(id)) return true;
    std::uint64_t d = 0;
    std::string at = id;
    // As many steps as there are nodes reach the top of any chain without a cycle; in a cycle the
    // bound ends the walk. A single node containing itself gets depth 1, so it is open at limit 2
    // and closed at limit 1.
    for (std::size_t step = 0; step < nodes.size(); ++step) {
      auto up = container_of(at);
      if (!up) break;
      if (!synthetic(*up)) ++d;
      at = *up;
    }
    if (auto* limit = std::get_if<DepthLimit>(&mode)) return d < limit->levels;
    return d == 0 || std::get<ExpandedSet>(mode).ids.count(id);
  }
  bool visible(const std::string& id) const {
    std::string at = id;
    for (std::size_t step = 0; step < nodes.size(); ++step) {
      auto up = container_of(at);
      if (!up) return true;
      // One closed container anywhere above hides the part, however many open ones lie between.
      if (!open(*up)) return false;
      at = *up;
    }
    // Reached when the steps run out in a cycle whose containers are all open. Such parts have no
    // top, but nothing closed hides them, so they count as visible.
    return true;
  }
};

TEST(NestedInterconnection, RandomViewsFollowTheRules) {
  std::mt19937 random(111);
  for (int round = 0; round < 300; ++round) {
    const int n = 1 + static_cast<int>(random() % 12);
    std::string text = R"({"view":"interconnection-view","nodes":[)";
    for (int i = 0; i < n; ++i) {
      const int id = static_cast<int>(random() % n);
      // Two of the n + 2 draws give a negative number and thus no container; the others may name
      // the part itself, a cycle or an id that no node has.
      const int container = static_cast<int>(random() % (n + 2)) - 2;
      text += std::string(i ? "," : "") + R"({"id":"p)" + std::to_string(id) + R"(","label":"L)" + std::to_string(i) +
              R"(","attributes":{)" + (container >= 0 ? R"("containerId":"p)" + std::to_string(container) + R"(",)" : "") +
              R"("isSyntheticContainer":)" + (random() % 4 == 0 ? "true" : "false") + "}}";
    }
    text += R"(],"edges":[)";
    for (int e = 0; e < n; ++e) {
      text += std::string(e ? "," : "") + R"({"source":"p)" + std::to_string(random() % n) + R"(","target":"p)" +
              std::to_string(random() % n) + R"(","attributes":{"sourcePortId":"s","targetPortId":"t"}})";
    }
    text += "]}";
    // Odd rounds use a depth limit from 0 to 2, even rounds an expanded set of one id, which may
    // name no node.
    const NestingMode mode = round % 2 ? NestingMode{DepthLimit{static_cast<std::uint64_t>(random() % 3)}}
                                       : NestingMode{ExpandedSet{{"p" + std::to_string(random() % n)}}};
    const JsonValue original = parse(text);
    const Reference reference(original, mode);
    // Nesting edits the copy; the original text stays available for the failure message.
    JsonValue view = original;
    nest_json(view, mode);
    std::set<std::string> expected;
    for (const auto& [id, node] : reference.index) {
      if (reference.visible(id)) expected.insert(id);
    }
    std::vector<std::string> expected_nodes;
    // Visibility is decided for each id, so copies of one id show or hide together. Going through
    // the nodes again restores document order and the duplicates that the set lost.
    for (const JsonValue& node : reference.nodes) {
      if (expected.count(json_member_text(node, "id"))) expected_nodes.push_back(json_member_text(node, "id"));
    }
    EXPECT_EQ(ids_of(view), expected_nodes) << text;
    if (const JsonValue* meta = view.find("meta")) {
      // The count expected is nodes minus distinct visible ids, so a second copy of a visible id
      // adds to it. Nodes p0, p0, p1, all visible, would give 3 - 2 = 1.
      EXPECT_EQ(meta->find("closedPartCount")->as_unsigned(), reference.nodes.size() - expected.size()) << text;
    }
    // Every drawn edge ends on a drawn node.
    for (const JsonValue& edge : json_elements(view.find("edges"))) {
      EXPECT_TRUE(expected.count(json_member_text(edge, "source")) && expected.count(json_member_text(edge, "target")))
          << text;
    }
  }
}

// 48.140's resolution, recursive as written, for small views.
TEST(GeneralDisclosure, RandomViewsFollowTheRules) {
  std::mt19937 random(140);
  for (int round = 0; round < 300; ++round) {
    const int n = 1 + static_cast<int>(random() % 10);
    JsonValue view = parse(R"({"view":"general-view","nodes":[],"edges":[]})");
    JsonValue nodes = JsonValue::array();
    for (int i = 0; i < n; ++i) {
      JsonValue node = JsonValue::object();
      node.set("id", JsonValue::string("n" + std::to_string(random() % n)));
      // Three of the n + 3 draws are negative and leave the node without an owner, so that roots
      // occur often enough for something to show.
      const int owner = static_cast<int>(random() % (n + 3)) - 3;
      JsonValue attributes = JsonValue::object();
      if (owner >= 0) attributes.set("owner", JsonValue::string("n" + std::to_string(owner)));
      node.set("attributes", std::move(attributes));
      nodes.push_back(std::move(node));
    }
    view.set("nodes", nodes);
    DisclosureState state;
    for (int i = 0; i < n; ++i) {
      if (random() % 2) state.expanded_node_ids.push_back("n" + std::to_string(i));
    }
    // Both sets live across the whole walk, so the result depends on document order: what one node
    // settles, later nodes with the same id reuse.
    std::set<std::string> visible, visited;
    std::function<bool(const JsonValue&)> resolve = [&](const JsonValue& node) -> bool {
      const std::string id = json_member_text(node, "id");
      if (visible.count(id)) return true;
      // A second visit to an id not yet visible fails, which ends cycles. It also settles repeated
      // ids: if the first n1 has a missing owner, a second n1 without any owner stays hidden too.
      if (!visited.insert(id).second) return false;
      auto owner = owner_text(node);
      if (!owner) {
        visible.insert(id);
        return true;
      }
      for (const JsonValue& other : json_elements(&nodes)) {
        if (json_member_text(other, "id") != *owner) continue;
        const bool expanded = std::find(state.expanded_node_ids.begin(), state.expanded_node_ids.end(), *owner) !=
                              state.expanded_node_ids.end();
        // The owner is resolved first, even when it is collapsed, so its id enters the sets at
        // this point of the walk.
        if (resolve(other) && expanded) {
          visible.insert(id);
          return true;
        }
        // The first node with the owner's id decides; later copies of that id are not tried.
        return false;
      }
      return false;
    };
    for (const JsonValue& node : json_elements(&nodes)) resolve(node);
    std::vector<std::string> expected;
    for (const JsonValue& node : json_elements(&nodes)) {
      if (visible.count(json_member_text(node, "id"))) expected.push_back(json_member_text(node, "id"));
    }
    disclose_json(view, state);
    EXPECT_EQ(ids_of(view), expected) << compact(nodes);
  }
}

// View data read into records and written back is its JSON again, byte
// for byte, when nesting leaves it alone: every prepared view-data
// fixture, odd shapes, and kinds nesting does not know.
TEST(ViewDataRecords, WrittenBackAsTheyCame) {
  // The shapes here include values that are no object, nodes and edges of the wrong kind, members
  // in an unusual order, and a view kind that differs from the known one in its capitals.
  std::vector<std::string> texts = {
      "7", "null", R"({"view":"Browser-View","nodes":[{"id":"a","attributes":{"owner":"b"}},{"id":"b"}],"edges":[]})",
      R"({"view":"general-view","nodes":{},"edges":7,"meta":[1]})",
      R"({"edges":[{"id":"e","source":"a","target":"b","attributes":9}],"title":"T","view":"interconnection-view",)"
      R"("nodes":[3,{"id":"a","attributes":{"containerId":5,"portDetails":[1,{"id":"p","attributes":{"busPortId":2}}]}}]})"};
  const std::filesystem::path folder = std::filesystem::path(VELMAR_SOURCE_DIR) / "tests/diagram/fixtures/view-data";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.path().string().ends_with(".prepared.json")) continue;
    // Binary mode keeps the bytes as stored, without line-end translation on platforms that do it.
    std::ifstream in(entry.path(), std::ios::binary);
    texts.emplace_back((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Five texts are written above, so at least ten fixtures must have been found. Without this, an
  // empty folder would pass unnoticed.
  ASSERT_GE(texts.size(), 15U);
  for (const std::string& text : texts) {
    const std::string expected = compact(parse(text));
    EXPECT_EQ(compact(prepared_view_json(read_view_data(parse(text)))), expected) << text.substr(0, 80);
    // Nesting that changes nothing, or a kind it does not know, leaves the bytes.
    JsonValue all = parse(text);
    nest_levels_json(all, false, 0);
    EXPECT_EQ(compact(all), expected);
    if (!text.starts_with("{\"view\":\"Browser-View\"")) continue;
    JsonValue unknown = parse(text);
    // For a known kind these calls would leave marks such as collapsed rows or nesting levels.
    // "Browser-View" does not match because of its capitals, so the text must come back unchanged.
    disclose_json(unknown, DisclosureState{{"b"}, {}});
    nest_levels_json(unknown, true, 0);
    EXPECT_EQ(compact(unknown), expected);
  }
}

}  // namespace
}  // namespace velmar::diagram
