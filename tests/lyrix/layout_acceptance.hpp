/*
 * Builds a JSON graph from a shape and a seed, sends it through the layout bridge and checks the
 * JSON that comes back. Generation depends on nothing but its arguments, so a failing graph can be
 * built again from the same shape and seed. The checks read plain child boxes from the result, and
 * a number that is missing there counts as 0. Failures are recorded through gtest inside the
 * helpers; an ASSERT there ends only the helper, so the calling test runs on.
 */
#pragma once

// What every algorithm that packs or moves the children of one node is
// checked for, through the bridge the diagram layout calls: generated
// graphs (components, labels, ports, overlapping or sparse drawings), the
// children inside the parent's padding with the parent sized to them,
// overlaps between children, and the same bytes on every run and thread.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram_layout/diagram_layout.hpp"
#include "velmar/lyrix/graph/geometry.hpp"
#include "velmar/lyrix/graph/random.hpp"

namespace velmar::lyrix::testing {

using common::JsonValue;

struct GraphShape {
  // With the defaults, 20 nodes in components of 5 form four chains, n0 to n4, n5 to n9 and so on,
  // with 16 edges in all.
  int nodes = 20;
  // Nodes per connected component, chained by edges; 1 for no edges.
  int component_size = 5;
  bool labels = false;
  bool ports = false;
  // Positions drawn in a square small enough for many boxes to overlap;
  // otherwise on a grid at least `gap` apart.
  bool overlapping = false;
  // Used only when `overlapping` is false. It widens the grid cell and also sets how far a box may
  // be shifted within its cell.
  double gap = 30.0;
  // Text options of the root, after "algorithm".
  std::vector<std::pair<std::string, std::string>> options;
};

inline JsonValue json_number(double value) { return JsonValue::double_number(value); }

// A missing key and a value that is not a number both read as 0.0, so a check cannot tell an
// absent coordinate from a real zero.
inline double number_of(const JsonValue& object, std::string_view key) {
  const JsonValue* value = object.find(key);
  return value != nullptr && value->is_number() ? value->as_double() : 0.0;
}

inline JsonValue generated_graph(const std::string& algorithm, const GraphShape& shape, std::int64_t seed = 1) {
  // The draws happen in a fixed order for each node: width, height, x, y. Another draw or a
  // changed order gives different graphs for the same seed. Labels and ports draw nothing, so
  // turning them on keeps the boxes of a non-empty shape where they were.
  Lcg48Random random(seed);
  JsonValue root = JsonValue::object();
  root.set("id", JsonValue::string("root"));
  JsonValue options = JsonValue::object();
  options.set("algorithm", JsonValue::string(algorithm));
  for (const auto& [key, value] : shape.options) options.set(key, JsonValue::string(value));
  root.set("layoutOptions", std::move(options));
  JsonValue children = JsonValue::array();
  JsonValue edges = JsonValue::array();
  // Where each node's edges end: its centre, or its ports' centres.
  std::vector<KVector> centres;
  std::vector<KVector> west_ports;
  std::vector<KVector> east_ports;
  auto point = [](KVector at) {
    JsonValue object = JsonValue::object();
    object.set("x", json_number(at.x));
    object.set("y", json_number(at.y));
    return object;
  };
  // For 20 nodes the root is about 4.47, cut to 4 columns, which gives 5 rows.
  const int columns = std::max(1, static_cast<int>(std::sqrt(static_cast<double>(shape.nodes))));
  const double cell = 60.0 + shape.gap;
  for (int i = 0; i < shape.nodes; ++i) {
    const std::string id = "n" + std::to_string(i);
    JsonValue node = JsonValue::object();
    node.set("id", JsonValue::string(id));
    const double width = 10 + random.next_int(50);
    const double height = 10 + random.next_int(50);
    node.set("width", json_number(width));
    node.set("height", json_number(height));
    if (shape.overlapping) {
      // The side grows with the square root of the node count, so large graphs are about as
      // crowded as small ones. For 20 nodes it is 15 * 4.47 + 40, about 107, while a box may be
      // over 50 wide.
      const double extent = 15.0 * std::sqrt(static_cast<double>(shape.nodes)) + 40.0;
      node.set("x", json_number(std::floor(random.next_double() * extent)));
      node.set("y", json_number(std::floor(random.next_double() * extent)));
    } else {
      // With a gap of 30 the cell is 90 wide and the shift is drawn with a bound of 30 / 3 + 1 =
      // 11. The added 1 keeps the bound above zero for gaps under 3.
      node.set("x", json_number((i % columns) * cell + random.next_int(static_cast<std::int32_t>(shape.gap / 3) + 1)));
      node.set("y", json_number((i / columns) * cell + random.next_int(static_cast<std::int32_t>(shape.gap / 3) + 1)));
    }
    const double x = number_of(node, "x");
    const double y = number_of(node, "y");
    centres.push_back({x + width / 2, y + height / 2});
    // Must match the ports set below: a 4 by 4 port at x = -4 has its centre 2 left of the node,
    // one at x = width has it 2 right of the node, and both lie 2 below half the height.
    west_ports.push_back({x - 2, y + height / 2 + 2});
    east_ports.push_back({x + width + 2, y + height / 2 + 2});
    if (shape.labels && i % 3 == 0) {
      JsonValue labels = JsonValue::array();
      JsonValue label = JsonValue::object();
      label.set("id", JsonValue::string(id + "_l"));
      label.set("text", JsonValue::string("label " + id));
      label.set("width", json_number(24));
      label.set("height", json_number(8));
      labels.push_back(std::move(label));
      node.set("labels", std::move(labels));
    }
    // Nodes with an even index get a WEST port `_p0` and an EAST port `_p1`, both just outside the
    // box. The edges further down repeat this parity test to choose their ends; if the two differ,
    // an edge names a port that does not exist.
    if (shape.ports && i % 2 == 0) {
      JsonValue ports = JsonValue::array();
      for (int p = 0; p < 2; ++p) {
        JsonValue port = JsonValue::object();
        port.set("id", JsonValue::string(id + "_p" + std::to_string(p)));
        port.set("width", json_number(4));
        port.set("height", json_number(4));
        port.set("x", json_number(p == 0 ? -4.0 : width));
        port.set("y", json_number(height / 2));
        JsonValue port_options = JsonValue::object();
        port_options.set("port.side", JsonValue::string(p == 0 ? "WEST" : "EAST"));
        port.set("layoutOptions", std::move(port_options));
        ports.push_back(std::move(port));
      }
      node.set("ports", std::move(ports));
    }
    children.push_back(std::move(node));
    // Links node i to node i - 1 unless i starts a new component. With size 5, nodes 0, 5, 10 and
    // 15 get no edge back. A size of 1 would give no edges through the remainder alone, and the
    // first test also keeps 0 away from the division.
    if (shape.component_size > 1 && i % shape.component_size != 0) {
      JsonValue edge = JsonValue::object();
      edge.set("id", JsonValue::string("e" + std::to_string(i)));
      JsonValue sources = JsonValue::array();
      const int from = i - 1;
      sources.push_back(JsonValue::string(shape.ports && from % 2 == 0 ? "n" + std::to_string(from) + "_p1"
                                                                          : "n" + std::to_string(from)));
      JsonValue targets = JsonValue::array();
      targets.push_back(JsonValue::string(shape.ports && i % 2 == 0 ? id + "_p0" : id));
      edge.set("sources", std::move(sources));
      edge.set("targets", std::move(targets));
      JsonValue sections = JsonValue::array();
      JsonValue section = JsonValue::object();
      section.set("id", JsonValue::string("s" + std::to_string(i)));
      // The drawn end points follow the ids chosen above: the port's centre where the edge names a
      // port, otherwise the node's centre.
      section.set("startPoint", point(shape.ports && from % 2 == 0 ? east_ports[from] : centres[from]));
      section.set("endPoint", point(shape.ports && i % 2 == 0 ? west_ports[i] : centres[i]));
      sections.push_back(std::move(section));
      edge.set("sections", std::move(sections));
      edges.push_back(std::move(edge));
    }
  }
  root.set("children", std::move(children));
  root.set("edges", std::move(edges));
  return root;
}

inline JsonValue laid_out(const JsonValue& input) {
  auto result = diagram_layout::layout_dlk_json_graph(input);
  if (!result.has_value()) {
    // A failed layout is recorded and gives an empty object, which has no children, so a padding
    // check that follows fails as well instead of passing on nothing.
    ADD_FAILURE() << result.error().message();
    return JsonValue::object();
  }
  return std::move(*result);
}

inline double number(const JsonValue& object, std::string_view key) { return number_of(object, key); }

struct ChildBox {
  // The position in the "children" array, kept because overlapping_pairs sorts the boxes and still
  // has to report which children it found.
  std::size_t index = 0;
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
};

inline std::vector<ChildBox> child_boxes(const JsonValue& root) {
  std::vector<ChildBox> boxes;
  const JsonValue* children = root.find("children");
  if (children == nullptr) return boxes;
  for (std::size_t i = 0; i < children->size(); ++i) {
    const JsonValue& child = children->at(i);
    boxes.push_back({i, number(child, "x"), number(child, "y"), number(child, "width"), number(child, "height")});
  }
  return boxes;
}

// The children lie inside the padding; the parent is as large as they
// reach plus the padding (exactly, or at least).
inline void expect_inside_padding(const JsonValue& root, Spacing padding, bool exact_size, double tolerance = 1e-6) {
  const std::vector<ChildBox> boxes = child_boxes(root);
  // An empty result counts as a failure, and the next lines rely on there being a first box.
  ASSERT_FALSE(boxes.empty());
  const double width = number(root, "width");
  const double height = number(root, "height");
  double min_x = boxes[0].x, min_y = boxes[0].y, max_x = -1e300, max_y = -1e300;
  for (const ChildBox& box : boxes) {
    ASSERT_GE(box.x, padding.left - tolerance) << "child " << box.index;
    ASSERT_GE(box.y, padding.top - tolerance) << "child " << box.index;
    ASSERT_LE(box.x + box.width, width - padding.right + tolerance) << "child " << box.index;
    ASSERT_LE(box.y + box.height, height - padding.bottom + tolerance) << "child " << box.index;
    min_x = std::min(min_x, box.x);
    min_y = std::min(min_y, box.y);
    max_x = std::max(max_x, box.x + box.width);
    max_y = std::max(max_y, box.y + box.height);
  }
  // Here the padding must also be tight. Children reaching from 12 to 52 with 12 of padding on
  // both sides need a width of 40 + 24 = 64; without `exact_size` a wider parent passes too.
  if (exact_size) {
    EXPECT_NEAR(min_x, padding.left, tolerance);
    EXPECT_NEAR(min_y, padding.top, tolerance);
    EXPECT_NEAR(width, max_x - min_x + padding.left + padding.right, tolerance);
    EXPECT_NEAR(height, max_y - min_y + padding.top + padding.bottom, tolerance);
  }
}

// Every overlapping pair (by more than the tolerance on both axes) for
// which `counts` holds, found by a sweep along x.
inline std::vector<std::pair<std::size_t, std::size_t>> overlapping_pairs(
    const std::vector<ChildBox>& boxes, const std::function<bool(std::size_t, std::size_t)>& counts,
    double tolerance = 1e-6) {
  std::vector<ChildBox> sorted = boxes;
  // Sorting by x lets the inner loop stop at the first box that starts beyond the right edge of
  // box i, since all later ones start at least as far right. Pairs come out in sweep order, so the
  // first index of a pair may be the larger one.
  std::sort(sorted.begin(), sorted.end(), [](const ChildBox& a, const ChildBox& b) { return a.x < b.x; });
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    for (std::size_t j = i + 1; j < sorted.size() && sorted[j].x < sorted[i].x + sorted[i].width - tolerance; ++j) {
      const ChildBox& a = sorted[i];
      const ChildBox& b = sorted[j];
      // Boxes that only touch do not count: with one from 0 to 10 and the next from 10 to 20, 10 <
      // 10 - tolerance is false.
      const bool across = a.y < b.y + b.height - tolerance && b.y < a.y + a.height - tolerance;
      if (across && counts(a.index, b.index)) pairs.emplace_back(a.index, b.index);
    }
  }
  return pairs;
}

inline std::string compact_text(const JsonValue& value) {
  return diagram_layout::write_compact_text(value, common::kJsonValueDepthLimit);
}

// The same text on `runs` runs in a row and on `threads` threads at once.
inline void expect_repeatable(const JsonValue& input, int runs, int threads) {
  const std::string first = compact_text(laid_out(input));
  // Starts at 1 because the run that produced `first` is already one of the `runs`.
  for (int i = 1; i < runs; ++i) ASSERT_EQ(compact_text(laid_out(input)), first) << "run " << i;
  // Sized before the threads start, so each worker writes its own element and the vector never
  // reallocates under them; no lock is needed.
  std::vector<std::string> texts(static_cast<std::size_t>(threads));
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // The index is captured by value, as the loop changes `t` while workers run. Workers call the
    // bridge directly and store an error as text, which leaves the comparison and its failure
    // messages to the calling thread.
    workers.emplace_back([&input, &texts, t] {
      auto result = diagram_layout::layout_dlk_json_graph(input);
      texts[static_cast<std::size_t>(t)] = result.has_value() ? compact_text(*result) : result.error().message();
    });
  }
  // All threads are joined before the first text is read.
  for (std::thread& worker : workers) worker.join();
  for (int t = 0; t < threads; ++t) EXPECT_EQ(texts[static_cast<std::size_t>(t)], first) << "thread " << t;
}

// The error text a layout through the bridge ends with.
inline std::string layout_error_text(const JsonValue& input) {
  auto result = diagram_layout::layout_dlk_json_graph(input);
  // A layout that succeeds gives this fixed text, so a test expecting an error fails with a
  // readable difference. Otherwise the error's own text is preferred, and its message is used when
  // there is none.
  if (result.has_value()) return "(laid out)";
  return result.error().text.value_or(result.error().message());
}

}  // namespace velmar::lyrix::testing
