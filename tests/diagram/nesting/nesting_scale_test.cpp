// Nesting and disclosure on generated views: large, deep and with cycles;
// every kept edge ends on a kept node or one of its proxy ports, the
// closed-part count is the number of removed nodes, and the result is the
// same bytes on every run and thread. Long chains run on a 2 MiB thread.

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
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

// The function is copied to the heap and deleted by the thread after the call. The join makes it
// valid for the work to capture locals of the caller by reference, as the chain test does.
void run_on_small_stack(const std::function<void()>& work) {
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 2u << 20);
  pthread_t thread;
  auto* copy = new std::function<void()>(work);
  ASSERT_EQ(pthread_create(&thread, &attributes, [](void* arg) -> void* {
              auto* fn = static_cast<std::function<void()>*>(arg);
              (*fn)();
              delete fn;
              return nullptr;
            }, copy), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attributes);
}

JsonValue text(std::string value) { return JsonValue::string(std::move(value)); }

// An interconnection view: parts under synthetic and plain containers,
// ports and bus ports, connectors between random ends.
JsonValue interconnection_view(std::size_t count, std::uint32_t seed) {
  // The sequence of mt19937 is fixed by the standard, and the draws are reduced with % instead of
  // a library distribution, so a seed gives the same view on every platform. Adding or reordering
  // a draw changes everything generated after it.
  std::mt19937 random(seed);
  JsonValue nodes = JsonValue::array();
  for (std::size_t i = 0; i < count; ++i) {
    JsonValue attributes = JsonValue::object();
    // A container has a lower index than its part, which rules out cycles in this view. The first
    // part has none; it is the root, and skipping it also avoids a remainder by zero.
    if (i > 0) attributes.set("containerId", text("p" + std::to_string(random() % i)));
    if (random() % 7 == 0) attributes.set("isSyntheticContainer", JsonValue::boolean(true));
    JsonValue details = JsonValue::array();
    JsonValue ports = JsonValue::array();
    for (int k = 0; k < 2; ++k) {
      JsonValue detail = JsonValue::object();
      // A port id is the part's id, a dot and the port's index, such as "p12.1". The edges below
      // build the same form, so their port ids name ports that exist.
      detail.set("id", text("p" + std::to_string(i) + "." + std::to_string(k)));
      detail.set("name", text("port" + std::to_string(k)));
      // Only the second port can be a bus port, for about a third of the parts. The test on k
      // comes first, so no number is drawn for the first port.
      if (k == 1 && random() % 3 == 0) {
        JsonValue bus = JsonValue::object();
        bus.set("busPortId", text("bus" + std::to_string(i)));
        detail.set("attributes", std::move(bus));
      }
      details.push_back(std::move(detail));
      ports.push_back(text("port" + std::to_string(k)));
    }
    attributes.set("portDetails", std::move(details));
    attributes.set("ports", std::move(ports));
    JsonValue node = JsonValue::object();
    node.set("id", text("p" + std::to_string(i)));
    node.set("label", text("P" + std::to_string(i)));
    node.set("attributes", std::move(attributes));
    nodes.push_back(std::move(node));
  }
  JsonValue edges = JsonValue::array();
  for (std::size_t e = 0; e < count; ++e) {
    // Both ends are drawn from the whole range, so edges may cross any number of containers,
    // repeat one another or start and end at the same part.
    const std::size_t s = random() % count;
    const std::size_t t = random() % count;
    JsonValue attributes = JsonValue::object();
    attributes.set("sourcePortId", text("p" + std::to_string(s) + "." + std::to_string(random() % 2)));
    attributes.set("targetPortId", text("p" + std::to_string(t) + ".0"));
    // A connector from a part to itself names that part as its owner; other edges have no such
    // attribute.
    if (s == t) attributes.set("connectorOwner", text("p" + std::to_string(s)));
    JsonValue edge = JsonValue::object();
    edge.set("id", text("e" + std::to_string(e)));
    edge.set("source", text("p" + std::to_string(s)));
    edge.set("target", text("p" + std::to_string(t)));
    edge.set("attributes", std::move(attributes));
    edges.push_back(std::move(edge));
  }
  JsonValue view = JsonValue::object();
  view.set("view", text("interconnection-view"));
  view.set("nodes", std::move(nodes));
  view.set("edges", std::move(edges));
  return view;
}

// A general view: owners, exposed roots, typed compartments naming nodes.
JsonValue general_view(std::size_t count, std::uint32_t seed) {
  std::mt19937 random(seed);
  JsonValue nodes = JsonValue::array();
  for (std::size_t i = 0; i < count; ++i) {
    JsonValue attributes = JsonValue::object();
    // The first four nodes have no owner and are roots. Later ones name a lower index, so there is
    // no cycle. Every eleventh index gives a bare number instead of a text, which covers an owner
    // value that is not a string.
    if (i > 3) attributes.set("owner", i % 11 == 0 ? JsonValue::unsigned_number(random() % i) : text("n:" + std::to_string(random() % i)));
    JsonValue members = JsonValue::array();
    for (int k = 0; k < 2; ++k) {
      JsonValue member = JsonValue::object();
      // A member may name any node, including the one that holds it or the same node twice, so
      // membership is not a tree even though ownership is.
      member.set("id", text("n:" + std::to_string(random() % count)));
      members.push_back(std::move(member));
    }
    JsonValue compartment = JsonValue::object();
    compartment.set("kind", text("parts"));
    compartment.set("members", std::move(members));
    JsonValue compartments = JsonValue::array();
    compartments.push_back(std::move(compartment));
    attributes.set("typedCompartments", std::move(compartments));
    JsonValue node = JsonValue::object();
    node.set("id", text("n:" + std::to_string(i)));
    node.set("attributes", std::move(attributes));
    nodes.push_back(std::move(node));
  }
  JsonValue edges = JsonValue::array();
  for (std::size_t e = 0; e < count; ++e) {
    JsonValue edge = JsonValue::object();
    // These edges have no id, unlike those of the interconnection view, so code that handles them
    // cannot count on one.
    edge.set("source", text("n:" + std::to_string(random() % count)));
    edge.set("target", text("n:" + std::to_string(random() % count)));
    edges.push_back(std::move(edge));
  }
  JsonValue roots = JsonValue::array();
  // The two roots are among the nodes without an owner. Their ids are fixed, so the view needs at
  // least three nodes for both to exist.
  roots.push_back(text("n:0"));
  roots.push_back(text("n:2"));
  JsonValue meta = JsonValue::object();
  meta.set("exposedRoots", std::move(roots));
  JsonValue view = JsonValue::object();
  view.set("view", text("general-view"));
  view.set("nodes", std::move(nodes));
  view.set("edges", std::move(edges));
  view.set("meta", std::move(meta));
  return view;
}

// A step changes the view it is given, so callers must hand it a copy. The name is used only in
// failure messages.
struct Step {
  const char* name;
  std::function<void(JsonValue&)> apply;
};

std::vector<Step> steps(std::size_t count) {
  DisclosureState all;
  // The state lists ids of both forms, "p5" for the interconnection view and "n:5" for the general
  // view, so one list of steps serves both. Each view is thus also given ids that it does not
  // contain.
  for (std::size_t i = 0; i < count; ++i) {
    all.expanded_node_ids.push_back("p" + std::to_string(i));
    all.expanded_node_ids.push_back("n:" + std::to_string(i));
  }
  all.section_states.push_back({"n:0", "parts", true});
  // The flag separates "no limit" from a limit of zero: "depth 0" passes true with 0, while "all"
  // passes false with 0. The last step captures its state by value because the steps outlive this
  // function.
  return {{"depth 0", [](JsonValue& v) { nest_levels_json(v, true, 0); }},
          {"depth 1", [](JsonValue& v) { nest_levels_json(v, true, 1); }},
          {"depth 2", [](JsonValue& v) { nest_levels_json(v, true, 2); }},
          {"all", [](JsonValue& v) { nest_levels_json(v, false, 0); }},
          {"disclosed, none expanded", [](JsonValue& v) { disclose_json(v, DisclosureState{}); }},
          {"disclosed, all expanded", [all](JsonValue& v) { disclose_json(v, all); }}};
}

void expect_consistent(const JsonValue& before, const JsonValue& after, const std::string& what) {
  std::set<std::string> kept;
  std::set<std::string> proxy_ports;
  for (const JsonValue& node : json_elements(after.find("nodes"))) {
    kept.insert(json_member_text(node, "id"));
    const JsonValue* attributes = node.find("attributes");
    // Nodes without attributes go in as a null pointer, which stands for an empty list here, so
    // they add no ports.
    for (const JsonValue& detail : json_elements(attributes ? attributes->find("portDetails") : nullptr)) {
      proxy_ports.insert(json_member_text(detail, "id"));
    }
  }
  for (const JsonValue& edge : json_elements(after.find("edges"))) {
    for (const char* end : {"source", "target"}) {
      // An edge whose end was closed must have been moved to a kept node or removed; an id left
      // pointing at a closed node fails here.
      ASSERT_TRUE(kept.count(json_member_text(edge, end))) << what;
    }
    const JsonValue* attributes = edge.find("attributes");
    for (const char* port : {"sourcePortId", "targetPortId"}) {
      const std::string id = attributes ? json_member_text(*attributes, port) : "";
      // The search at position 0 is a test for the prefix. Other port ids are not checked, so an
      // edge may keep one of its original ports; a proxy id must be listed on some kept node.
      if (id.rfind("proxy:", 0) == 0) { ASSERT_TRUE(proxy_ports.count(id)) << what << " " << id; }
    }
  }
  // The count is optional, since not every step has to write it. Where it is there, it must
  // account for every node that is gone: 50 nodes with 12 kept need a count of 38.
  if (const JsonValue* meta = after.find("meta"); meta && meta->find("closedPartCount")) {
    EXPECT_EQ(meta->find("closedPartCount")->as_unsigned(), before.find("nodes")->size() - after.find("nodes")->size())
        << what;
  }
}

TEST(NestingScale, GeneratedViewsKeepTheirEnds) {
  for (std::size_t count : {50u, 10000u}) {
    for (const JsonValue& original : {interconnection_view(count, 7), general_view(count, 8)}) {
      for (const Step& step : steps(count)) {
        // Each step starts from a fresh copy, and the original stays unchanged as the reference
        // for the number of removed nodes.
        JsonValue view = original;
        step.apply(view);
        expect_consistent(original, view, std::string(step.name) + " " + std::to_string(count));
      }
    }
  }
}

TEST(NestingScale, SameBytesOnEveryRunAndThread) {
  const JsonValue ic = interconnection_view(300, 9);
  const JsonValue gv = general_view(300, 10);
  for (const Step& step : steps(300)) {
    for (const JsonValue* original : {&ic, &gv}) {
      JsonValue first = *original;
      step.apply(first);
      const std::string expected = compact(first);
      // With the first result this makes 20 runs. Each starts from its own copy, because applying
      // a step twice to the same view would test something else.
      for (int run = 1; run < 20; ++run) {
        JsonValue again = *original;
        step.apply(again);
        ASSERT_EQ(compact(again), expected) << step.name;
      }
      std::vector<std::string> results(8);
      std::vector<std::thread> threads;
      for (int t = 0; t < 8; ++t) {
        // The index is copied, while the step, the original and the results are shared by
        // reference. That works because the threads are joined before the loop moves on, each one
        // changes its own copy of the view, and each writes to its own slot.
        threads.emplace_back([&, t] {
          JsonValue copy = *original;
          step.apply(copy);
          results[t] = compact(copy);
        });
      }
      for (auto& thread : threads) thread.join();
      for (const std::string& result : results) ASSERT_EQ(result, expected) << step.name;
    }
  }
}

// 100,000-long chains, and chains closed into a cycle, on a 2 MiB thread.
TEST(NestingScale, LongChainsOnASmallStack) {
  for (bool cycle : {false, true}) {
    // The cycle's answers need no long chain.
    const std::size_t kLength = cycle ? 5000 : 100000;
    // The clock is started for each length, so the limit at the end covers building the views as
    // well as nesting them.
    const auto started = std::chrono::steady_clock::now();
    JsonValue ic = JsonValue::object();
    ic.set("view", text("interconnection-view"));
    JsonValue gv = JsonValue::object();
    gv.set("view", text("general-view"));
    JsonValue ic_nodes = JsonValue::array();
    JsonValue gv_nodes = JsonValue::array();
    for (std::size_t i = 0; i < kLength; ++i) {
      // This is the index of the parent. In the plain chain the first node has none and the text
      // stays empty; in the cycle it names the last one, so c0 lies in c4999 and no node is
      // without a parent.
      const std::string up = i == 0 ? (cycle ? std::to_string(kLength - 1) : "") : std::to_string(i - 1);
      JsonValue a = JsonValue::object();
      if (!up.empty()) a.set("containerId", text("c" + up));
      JsonValue node = JsonValue::object();
      node.set("id", text("c" + std::to_string(i)));
      node.set("label", text("C"));
      node.set("attributes", std::move(a));
      ic_nodes.push_back(std::move(node));
      JsonValue o = JsonValue::object();
      if (!up.empty()) o.set("owner", text("g" + up));
      JsonValue owned = JsonValue::object();
      owned.set("id", text("g" + std::to_string(i)));
      owned.set("attributes", std::move(o));
      gv_nodes.push_back(std::move(owned));
    }
    JsonValue edges = JsonValue::array();
    JsonValue edge = JsonValue::object();
    // The edge joins the deepest part to the outermost one, so when the chain is cut its source
    // has to be lifted through almost the whole length.
    edge.set("source", text("c" + std::to_string(kLength - 1)));
    edge.set("target", text("c0"));
    edges.push_back(std::move(edge));
    ic.set("nodes", std::move(ic_nodes));
    ic.set("edges", std::move(edges));
    gv.set("nodes", std::move(gv_nodes));
    DisclosureState all;
    for (std::size_t i = 0; i < kLength; ++i) all.expanded_node_ids.push_back("g" + std::to_string(i));
    // The views are built on the normal stack; copying, nesting and releasing them happens on the
    // small one. Recursion along the chain would have about 20 bytes per level for 100,000 nodes.
    run_on_small_stack([&] {
      JsonValue nested = ic;
      nest_levels_json(nested, true, 3);
      if (!cycle) {
        // A limit of 3 keeps the depths 0 to 3, which are c0 to c3, and closes the other 99,996.
        EXPECT_EQ(nested.find("nodes")->size(), 4u);
        EXPECT_EQ(nested.find("meta")->find("closedPartCount")->as_unsigned(), kLength - 4);
        ASSERT_EQ(nested.find("edges")->size(), 1u);
        // The source was c99999. Its nearest kept container is c3, so the edge now starts there
        // and is not dropped.
        EXPECT_EQ(json_member_text(nested.find("edges")->at(0), "source"), "c3");
      } else {
        // Every part lies on the cycle: its depth over node-count steps is
        // far past the limit, so every part is closed and none is shown.
        EXPECT_EQ(nested.find("nodes")->size(), 0u);
      }
      JsonValue disclosed = gv;
      disclose_json(disclosed, all);
      // With every id expanded the plain chain is shown in full. In the cycle no node is free of
      // an owner, so disclosure has no top node to begin from and shows none.
      EXPECT_EQ(disclosed.find("nodes")->size(), cycle ? 0u : kLength);
      JsonValue levels = gv;
      nest_levels_json(levels, true, 5);
      // A limit of 5 keeps g0 to g5, six nodes, by the same count of depths from zero as in the
      // interconnection view.
      EXPECT_EQ(levels.find("nodes")->size(), cycle ? 0u : 6u);
    });
    // The bound is wide for work that grows with the length, but walking up the whole chain anew
    // for each of 100,000 nodes would take about five billion steps.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  }
}

}  // namespace
}  // namespace velmar::diagram
