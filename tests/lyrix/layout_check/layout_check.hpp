#pragma once

// The whole-layout check: a DLK JSON graph is laid out through the bridge
// the diagrams use and the result is checked as a reader of the drawing
// would: every node inside its parent's padding, no two siblings
// overlapping, every edge section running from its source to its target
// (a port's box or the node's border), orthogonal sections axis-parallel,
// spline curves and polylines clear of every node box but their ends' (by
// more than one unit), the layers advancing in the layout direction, every coordinate finite, and the same bytes on repeated runs and on
// several threads at once. A graph the bridge refuses is reported with
// the bridge's text. The seeded sweep makes the graphs the check runs on
// when no file is given.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "velmar/common/json_value.hpp"
#include "velmar/diagram_layout/diagram_layout.hpp"
#include "velmar/lyrix/graph/random.hpp"

namespace velmar::lyrix::layout_check {

using common::JsonValue;

struct CheckBox {
  double x = 0.0;
  double y = 0.0;
  double width = 0.0;
  double height = 0.0;
};

inline constexpr double check_tolerance = 1e-6;

inline std::optional<double> member_number(const JsonValue& object, std::string_view key) {
  const JsonValue* value = object.find(key);
  if (value == nullptr || !value->is_number()) return std::nullopt;
  return value->as_double();
}

inline std::string member_text(const JsonValue& object, std::string_view key) {
  const JsonValue* value = object.find(key);
  if (value == nullptr) return {};
  if (value->kind() == JsonValue::Kind::String) return value->as_string();
  return common::write_json_compact(*value);
}

// An option of the element by any of its three spellings.
inline std::string option_text(const JsonValue& element, std::string_view name) {
  const JsonValue* options = element.find("layoutOptions");
  if (options == nullptr) return {};
  for (const std::string prefix : {"", "dur.", "rer.areruvu.dur."}) {
    const JsonValue* value = options->find(prefix + std::string(name));
    if (value != nullptr) return value->kind() == JsonValue::Kind::String ? value->as_string() : common::write_json_compact(*value);
  }
  return {};
}

// "[top=1,left=2,bottom=3,right=4]", else the layered default of 12.
struct CheckPadding {
  double top = 12.0;
  double left = 12.0;
  double bottom = 12.0;
  double right = 12.0;
};

inline CheckPadding padding_of(const JsonValue& node) {
  CheckPadding padding;
  const std::string text = option_text(node, "padding");
  const auto read = [&](std::string_view key, double& into) {
    const std::size_t at = text.find(std::string(key) + "=");
    if (at != std::string::npos) into = std::strtod(text.c_str() + at + key.size() + 1, nullptr);
  };
  read("top", padding.top);
  read("left", padding.left);
  read("bottom", padding.bottom);
  read("right", padding.right);
  return padding;
}

struct LaidOutElements {
  // Absolute boxes (root frame) of nodes and ports, by id text.
  std::unordered_map<std::string, CheckBox> nodes;
  std::unordered_map<std::string, CheckBox> ports;
  std::unordered_map<std::string, std::string> parent_of;  // node or port id -> owning node id
  std::unordered_map<std::string, const JsonValue*> node_values;
};

inline std::string id_text(const JsonValue& element) { return member_text(element, "id"); }

// Walks the tree on its own stack; reports the first failure.
inline std::optional<std::string> collect_elements(const JsonValue& root, LaidOutElements& out) {
  struct Item {
    const JsonValue* node;
    double x;
    double y;
  };
  std::vector<Item> stack{{&root, 0.0, 0.0}};
  out.node_values[id_text(root)] = &root;
  out.nodes[id_text(root)] = {0.0, 0.0, member_number(root, "width").value_or(0.0), member_number(root, "height").value_or(0.0)};
  while (!stack.empty()) {
    const Item item = stack.back();
    stack.pop_back();
    const JsonValue& node = *item.node;
    const std::string id = id_text(node);
    const CheckPadding padding = padding_of(node);
    const double width = member_number(node, "width").value_or(0.0);
    const double height = member_number(node, "height").value_or(0.0);
    if (const JsonValue* ports = node.find("ports")) {
      for (std::size_t i = 0; i < ports->size(); ++i) {
        const JsonValue& port = ports->at(i);
        const CheckBox box{item.x + member_number(port, "x").value_or(0.0), item.y + member_number(port, "y").value_or(0.0),
                           member_number(port, "width").value_or(0.0), member_number(port, "height").value_or(0.0)};
        if (!std::isfinite(box.x) || !std::isfinite(box.y)) return "finite: port " + id_text(port);
        out.ports[id_text(port)] = box;
        out.parent_of[id_text(port)] = id;
      }
    }
    const JsonValue* children = node.find("children");
    if (children == nullptr) continue;
    std::vector<std::pair<CheckBox, std::string>> siblings;
    for (std::size_t i = 0; i < children->size(); ++i) {
      const JsonValue& child = children->at(i);
      const std::string child_id = id_text(child);
      const std::optional<double> x = member_number(child, "x");
      const std::optional<double> y = member_number(child, "y");
      const double w = member_number(child, "width").value_or(0.0);
      const double h = member_number(child, "height").value_or(0.0);
      if (!x || !y) return "placed: node " + child_id + " has no position";
      if (!std::isfinite(*x) || !std::isfinite(*y) || !std::isfinite(w) || !std::isfinite(h)) return "finite: node " + child_id;
      if (*x < padding.left - check_tolerance || *y < padding.top - check_tolerance ||
          *x + w > width - padding.right + check_tolerance || *y + h > height - padding.bottom + check_tolerance) {
        return "padding: node " + child_id + " lies outside the padding of " + id;
      }
      const CheckBox box{item.x + *x, item.y + *y, w, h};
      out.nodes[child_id] = box;
      out.parent_of[child_id] = id;
      out.node_values[child_id] = &child;
      siblings.emplace_back(CheckBox{*x, *y, w, h}, child_id);
      stack.push_back({&child, box.x, box.y});
    }
    std::sort(siblings.begin(), siblings.end(), [](const auto& a, const auto& b) { return a.first.x < b.first.x; });
    for (std::size_t i = 0; i < siblings.size(); ++i) {
      const CheckBox& a = siblings[i].first;
      for (std::size_t j = i + 1; j < siblings.size() && siblings[j].first.x < a.x + a.width - check_tolerance; ++j) {
        const CheckBox& b = siblings[j].first;
        if (a.y < b.y + b.height - check_tolerance && b.y < a.y + a.height - check_tolerance) {
          return "overlap: nodes " + siblings[i].second + " and " + siblings[j].second + " in " + id;
        }
      }
    }
  }
  return std::nullopt;
}

inline bool on_box_border(const CheckBox& box, double px, double py, bool or_inside) {
  constexpr double eps = 1e-6;
  const bool inside_x = px >= box.x - eps && px <= box.x + box.width + eps;
  const bool inside_y = py >= box.y - eps && py <= box.y + box.height + eps;
  if (!inside_x || !inside_y) return false;
  if (or_inside) return true;
  return std::abs(px - box.x) <= eps || std::abs(px - box.x - box.width) <= eps || std::abs(py - box.y) <= eps ||
         std::abs(py - box.y - box.height) <= eps;
}

// The node holding the edge's frame: the lowest common ancestor of the
// parents of its two end nodes.
inline std::string edge_container(const LaidOutElements& elements, const std::string& source, const std::string& target) {
  std::vector<std::string> chain;
  for (auto at = elements.parent_of.find(source); at != elements.parent_of.end(); at = elements.parent_of.find(at->second)) {
    chain.push_back(at->second);
  }
  for (auto at = elements.parent_of.find(target); at != elements.parent_of.end(); at = elements.parent_of.find(at->second)) {
    if (std::find(chain.begin(), chain.end(), at->second) != chain.end()) return at->second;
  }
  return chain.empty() ? std::string() : chain.back();
}

// The node boxes in cells of a grid, so that the boxes near a piece of an
// edge are found without trying every node.
class NodeGrid {
 public:
  explicit NodeGrid(const LaidOutElements& elements) {
    double total = 0.0;
    for (const auto& [id, box] : elements.nodes) total += box.width + box.height;
    cell_ = std::max(1.0, elements.nodes.empty() ? 1.0 : total / (2.0 * static_cast<double>(elements.nodes.size())));
    for (const auto& [id, box] : elements.nodes) {
      boxes_.push_back({&id, box});
      const std::size_t index = boxes_.size() - 1;
      for_cells(box.x, box.y, box.x + box.width, box.y + box.height,
                [&](std::int64_t key) { cells_[key].push_back(index); });
    }
  }
  // Calls `visit` (id, box) for every box whose cells the rectangle meets,
  // once each.
  template <typename Visit>
  void near(double x0, double y0, double x1, double y1, Visit&& visit) {
    ++stamp_;
    seen_.resize(boxes_.size(), 0);
    for_cells(x0, y0, x1, y1, [&](std::int64_t key) {
      const auto found = cells_.find(key);
      if (found == cells_.end()) return;
      for (const std::size_t index : found->second) {
        if (seen_[index] == stamp_) continue;
        seen_[index] = stamp_;
        visit(*boxes_[index].first, boxes_[index].second);
      }
    });
  }

 private:
  template <typename Cell>
  void for_cells(double x0, double y0, double x1, double y1, Cell&& cell) const {
    const auto index = [&](double v) { return static_cast<std::int64_t>(std::floor(v / cell_)); };
    const std::int64_t cx0 = index(std::min(x0, x1));
    const std::int64_t cx1 = index(std::max(x0, x1));
    const std::int64_t cy0 = index(std::min(y0, y1));
    const std::int64_t cy1 = index(std::max(y0, y1));
    // A degenerate box far larger than the rest is looked up cell by cell
    // only up to a bound; a drawing that large is not a check case.
    if ((cx1 - cx0 + 1) * (cy1 - cy0 + 1) > 4'000'000) return;
    for (std::int64_t cx = cx0; cx <= cx1; ++cx) {
      for (std::int64_t cy = cy0; cy <= cy1; ++cy) cell(cx * 2'000'003 + cy);
    }
  }

  double cell_ = 1.0;
  std::vector<std::pair<const std::string*, CheckBox>> boxes_;
  std::unordered_map<std::int64_t, std::vector<std::size_t>> cells_;
  std::vector<std::uint32_t> seen_;
  std::uint32_t stamp_ = 0;
};

// Whether the segment from (ax, ay) to (bx, by) enters the open box.
inline bool segment_enters_box(const CheckBox& box, double ax, double ay, double bx, double by) {
  if (box.width <= 0.0 || box.height <= 0.0) return false;
  double low = 0.0;
  double high = 1.0;
  const double dx = bx - ax;
  const double dy = by - ay;
  const auto clip = [&](double p, double q) {
    if (p == 0.0) return q > 0.0;
    const double t = q / p;
    if (p < 0.0) {
      low = std::max(low, t);
    } else {
      high = std::min(high, t);
    }
    return low < high;
  };
  return clip(-dx, ax - box.x) && clip(dx, box.x + box.width - ax) && clip(-dy, ay - box.y) &&
         clip(dy, box.y + box.height - ay);
}

// The drawn line of an edge: its points as they are for polylines, or
// each cubic Bezier piece of a spline (start, two controls, end, ...)
// sampled.
inline std::vector<std::pair<double, double>> drawn_line(const std::vector<std::pair<double, double>>& points,
                                                        bool splines) {
  if (!splines || points.size() < 4 || (points.size() - 1) % 3 != 0) return points;
  std::vector<std::pair<double, double>> line{points.front()};
  constexpr int samples = 24;
  for (std::size_t p = 0; p + 3 < points.size(); p += 3) {
    for (int k = 1; k <= samples; ++k) {
      const double t = static_cast<double>(k) / samples;
      const double u = 1.0 - t;
      const double a = u * u * u;
      const double b = 3.0 * u * u * t;
      const double c = 3.0 * u * t * t;
      const double d = t * t * t;
      line.emplace_back(a * points[p].first + b * points[p + 1].first + c * points[p + 2].first + d * points[p + 3].first,
                        a * points[p].second + b * points[p + 1].second + c * points[p + 2].second +
                            d * points[p + 3].second);
    }
  }
  return line;
}

// The node, other than the edge's end nodes and the nodes holding them,
// whose box (less one unit on every side) the drawn line enters, if any.
inline std::optional<std::string> node_crossed(NodeGrid& grid, const LaidOutElements& elements,
                                               const std::vector<std::pair<double, double>>& line,
                                               const std::string& source_node, const std::string& target_node) {
  constexpr double allowance = 1.0;
  std::vector<std::string> spared{source_node, target_node};
  for (const std::string& end : {source_node, target_node}) {
    for (auto at = elements.parent_of.find(end); at != elements.parent_of.end(); at = elements.parent_of.find(at->second)) {
      spared.push_back(at->second);
    }
  }
  std::optional<std::string> crossed;
  for (std::size_t p = 1; p < line.size() && !crossed; ++p) {
    const auto [ax, ay] = line[p - 1];
    const auto [bx, by] = line[p];
    grid.near(std::min(ax, bx), std::min(ay, by), std::max(ax, bx), std::max(ay, by),
              [&](const std::string& id, const CheckBox& box) {
                if (crossed || std::find(spared.begin(), spared.end(), id) != spared.end()) return;
                const CheckBox inner{box.x + allowance, box.y + allowance, box.width - 2.0 * allowance,
                                     box.height - 2.0 * allowance};
                if (segment_enters_box(inner, ax, ay, bx, by)) crossed = id;
              });
  }
  return crossed;
}

// The layered runs of a hierarchy: a node whose hierarchy handling
// (inherited from its parent unless set; the root's default:
// SEPARATE_CHILDREN) includes its children is laid out in its parent's run
// when the parent's includes them too. The run's top gives the direction
// and the edge routing of every graph in it.
class HierarchyRuns {
 public:
  explicit HierarchyRuns(const LaidOutElements& elements) : elements_(elements) {}

  std::string top_of(const std::string& id) {
    std::string top = id;
    while (true) {
      const auto up = elements_.parent_of.find(top);
      if (up == elements_.parent_of.end() || !includes_children(up->second) || !includes_children(top)) return top;
      top = up->second;
    }
  }

 private:
  bool includes_children(const std::string& id) {
    if (const auto known = includes_.find(id); known != includes_.end()) return known->second;
    std::vector<std::string> chain{id};
    bool value = false;
    while (true) {
      const auto holder = elements_.node_values.find(chain.back());
      const std::string own =
          holder == elements_.node_values.end() ? std::string() : option_text(*holder->second, "hierarchyHandling");
      if (!own.empty() && own != "INHERIT") {
        value = own == "INCLUDE_CHILDREN";
        break;
      }
      const auto up = elements_.parent_of.find(chain.back());
      if (up == elements_.parent_of.end()) break;
      if (const auto known = includes_.find(up->second); known != includes_.end()) {
        value = known->second;
        break;
      }
      chain.push_back(up->second);
    }
    for (const std::string& on : chain) includes_[on] = value;
    return value;
  }

  const LaidOutElements& elements_;
  std::unordered_map<std::string, bool> includes_;
};

inline std::optional<std::string> check_edges(const JsonValue& input_root, const JsonValue& root,
                                              const LaidOutElements& elements) {
  const bool root_frame = option_text(input_root, "json.edgeCoords") == "ROOT";
  const JsonValue* edges = root.find("edges");
  if (edges == nullptr) return std::nullopt;
  std::optional<NodeGrid> grid;
  HierarchyRuns runs(elements);
  for (std::size_t i = 0; i < edges->size(); ++i) {
    const JsonValue& edge = edges->at(i);
    const std::string id = id_text(edge);
    const JsonValue* sources = edge.find("sources");
    const JsonValue* targets = edge.find("targets");
    if (sources == nullptr || targets == nullptr || sources->size() == 0 || targets->size() == 0) continue;
    const auto end_id = [](const JsonValue& end) {
      return end.kind() == JsonValue::Kind::String ? end.as_string() : common::write_json_compact(end);
    };
    const std::string source = end_id(sources->at(0));
    const std::string target = end_id(targets->at(0));
    const JsonValue* sections = edge.find("sections");
    if (sections == nullptr || sections->size() == 0) return "section: edge " + id + " has no section";
    const auto node_of = [&](const std::string& end) {
      const auto port = elements.parent_of.find(end);
      return elements.ports.contains(end) && port != elements.parent_of.end() ? port->second : end;
    };
    const std::string source_node = node_of(source);
    const std::string target_node = node_of(target);
    CheckBox frame;
    std::string container = "";
    if (!root_frame) {
      container = edge_container(elements, source_node, target_node);
      if (const auto at = elements.nodes.find(container); at != elements.nodes.end()) frame = at->second;
    }
    bool orthogonal = true;
    bool layered = false;
    bool splines = false;
    bool polyline = false;
    {
      // An edge between levels of one run is routed as the run's top
      // routes, in every graph it passes.
      const std::string holder_id = root_frame ? edge_container(elements, source_node, target_node) : container;
      const auto holder = elements.node_values.find(holder_id);
      const JsonValue& options_of = holder != elements.node_values.end() ? *holder->second : root;
      const auto top = elements.node_values.find(runs.top_of(holder_id));
      const std::string routing =
          option_text(top != elements.node_values.end() ? *top->second : options_of, "edgeRouting");
      const std::string algorithm = option_text(options_of, "algorithm");
      layered = algorithm.empty() || algorithm == "layered" || algorithm == "rer.areruvu.dur.layered";
      orthogonal = (routing.empty() || routing == "ORTHOGONAL" || routing == "UNDEFINED") && layered;
      splines = routing == "SPLINES";
      polyline = routing == "POLYLINE";
    }
    std::vector<std::pair<double, double>> points;
    for (std::size_t s = 0; s < sections->size(); ++s) {
      const JsonValue& section = sections->at(s);
      const auto take = [&](const JsonValue* point) -> bool {
        if (point == nullptr) return false;
        const std::optional<double> x = member_number(*point, "x");
        const std::optional<double> y = member_number(*point, "y");
        if (!x || !y) return false;
        points.emplace_back(frame.x + *x, frame.y + *y);
        return true;
      };
      if (!take(section.find("startPoint"))) return "section: edge " + id + " has no start point";
      if (const JsonValue* bends = section.find("bendPoints")) {
        for (std::size_t b = 0; b < bends->size(); ++b) {
          if (!take(&bends->at(b))) return "section: edge " + id + " has a bend point without coordinates";
        }
      }
      if (!take(section.find("endPoint"))) return "section: edge " + id + " has no end point";
    }
    for (const auto& [x, y] : points) {
      if (!std::isfinite(x) || !std::isfinite(y)) return "finite: edge " + id;
    }
    if (orthogonal) {
      for (std::size_t p = 1; p < points.size(); ++p) {
        if (std::abs(points[p].first - points[p - 1].first) > check_tolerance &&
            std::abs(points[p].second - points[p - 1].second) > check_tolerance) {
          return "orthogonal: edge " + id + " piece " + std::to_string(p) + " is not axis-parallel";
        }
      }
    }
    const auto end_ok = [&](const std::string& end, double px, double py) {
      if (const auto port = elements.ports.find(end); port != elements.ports.end()) {
        return on_box_border(port->second, px, py, true) || on_box_border(elements.nodes.at(node_of(end)), px, py, false);
      }
      const auto node = elements.nodes.find(end);
      return node != elements.nodes.end() && on_box_border(node->second, px, py, false);
    };
    if (!end_ok(source, points.front().first, points.front().second)) {
      return "ends: edge " + id + " does not start at " + source;
    }
    if (!end_ok(target, points.back().first, points.back().second)) {
      return "ends: edge " + id + " does not end at " + target;
    }
    // Layered spline and polyline routes keep out of the nodes they do not
    // join, also where post-compaction moves nodes after the routing, across
    // the rows of a wrapped graph, through unzipped layers and between the
    // levels of a hierarchy laid out in one run.
    if (layered && (splines || polyline)) {
      if (!grid) grid.emplace(elements);
      if (const auto crossed = node_crossed(*grid, elements, drawn_line(points, splines), source_node, target_node)) {
        return "around: edge " + id + " runs through node " + *crossed;
      }
    }
  }
  return std::nullopt;
}

// Layers advance in the layout direction. The children of a node that
// edges connect fall, per connected group, into bands along the
// direction's axis (boxes overlapping along it share a band, as the nodes
// of one layer do). No edge joins two nodes of one band unless one of its
// ports lies on a side across the direction (the in-layer edges of north
// and south ports), and at least as many of the group's edges run into a
// later band as into an earlier one: the greedy cycle breaker turns fewer
// than half of a group's edges. A group laid out against its direction or
// across it fails one of the two. Self loops and edges between nodes of
// different parents are not counted.
inline std::optional<std::string> check_layer_direction(const JsonValue& root, const LaidOutElements& elements) {
  // Comment boxes sit beside the node they describe, not in a layer of
  // their own: their edges are not counted.
  const auto comment_box = [&](const std::string& id) {
    const auto holder = elements.node_values.find(id);
    return holder != elements.node_values.end() && option_text(*holder->second, "commentBox") == "true";
  };
  const auto node_of = [&](const JsonValue& end) -> std::string {
    const std::string id = end.kind() == JsonValue::Kind::String ? end.as_string() : common::write_json_compact(end);
    if (elements.ports.contains(id)) {
      const auto owner = elements.parent_of.find(id);
      return owner != elements.parent_of.end() ? owner->second : std::string();
    }
    return elements.nodes.contains(id) ? id : std::string();
  };
  struct Link {
    std::string source;
    std::string target;
    // The sides of its end ports ("" at a node).
    std::string source_side;
    std::string target_side;
  };
  // Edges by the parent of both ends, in the order of the drawing.
  std::vector<std::string> parents;
  std::unordered_map<std::string, std::vector<Link>> edges_of;
  std::unordered_map<std::string, std::string> port_side;
  std::vector<const JsonValue*> stack{&root};
  while (!stack.empty()) {
    const JsonValue& node = *stack.back();
    stack.pop_back();
    if (const JsonValue* ports = node.find("ports")) {
      for (std::size_t i = 0; i < ports->size(); ++i) port_side[id_text(ports->at(i))] = option_text(ports->at(i), "port.side");
    }
    if (const JsonValue* children = node.find("children")) {
      for (std::size_t i = 0; i < children->size(); ++i) stack.push_back(&children->at(i));
    }
  }
  const auto side_of = [&](const JsonValue& end) {
    if (end.kind() != JsonValue::Kind::String) return std::string();
    const auto found = port_side.find(end.as_string());
    return found == port_side.end() ? std::string() : found->second;
  };
  stack.push_back(&root);
  while (!stack.empty()) {
    const JsonValue& node = *stack.back();
    stack.pop_back();
    if (const JsonValue* edges = node.find("edges")) {
      for (std::size_t i = 0; i < edges->size(); ++i) {
        const JsonValue* sources = edges->at(i).find("sources");
        const JsonValue* targets = edges->at(i).find("targets");
        if (sources == nullptr || targets == nullptr || sources->size() == 0 || targets->size() == 0) continue;
        const std::string source = node_of(sources->at(0));
        const std::string target = node_of(targets->at(0));
        if (source.empty() || target.empty() || source == target) continue;
        if (comment_box(source) || comment_box(target)) continue;
        const auto a = elements.parent_of.find(source);
        const auto b = elements.parent_of.find(target);
        if (a == elements.parent_of.end() || b == elements.parent_of.end() || a->second != b->second) continue;
        auto [entry, added] = edges_of.try_emplace(a->second);
        if (added) parents.push_back(a->second);
        entry->second.push_back({source, target, side_of(sources->at(0)), side_of(targets->at(0))});
      }
    }
    if (const JsonValue* children = node.find("children")) {
      for (std::size_t i = 0; i < children->size(); ++i) stack.push_back(&children->at(i));
    }
  }
  HierarchyRuns runs(elements);
  for (const std::string& parent : parents) {
    const auto holder = elements.node_values.find(parent);
    if (holder == elements.node_values.end()) continue;
    const std::string algorithm = option_text(*holder->second, "algorithm");
    if (!algorithm.empty() && algorithm != "layered" && algorithm != "rer.areruvu.dur.layered") continue;
    // A holder laid out in its parent's run (both include their children)
    // takes the direction of the run's top.
    std::string direction = option_text(*elements.node_values.at(runs.top_of(parent)), "direction");
    if (direction.empty() || direction == "UNDEFINED") direction = "RIGHT";
    const bool across = direction == "DOWN" || direction == "UP";
    const double sign = direction == "LEFT" || direction == "UP" ? -1.0 : 1.0;
    // The connected groups of the children the edges join.
    const auto& edges = edges_of[parent];
    std::unordered_map<std::string, std::string> leader;
    const auto find = [&](const std::string& id) {
      std::string at = id;
      while (leader[at] != at) at = leader[at] = leader[leader[at]];
      return at;
    };
    for (const Link& edge : edges) {
      for (const std::string& end : {edge.source, edge.target}) {
        if (!leader.contains(end)) leader[end] = end;
      }
      const std::string a = find(edge.source);
      const std::string b = find(edge.target);
      if (a != b) leader[a] = b;
    }
    std::unordered_map<std::string, std::vector<std::string>> members;
    for (const auto& [id, unused] : leader) members[find(id)].push_back(id);
    std::unordered_map<std::string, int> band;
    for (auto& [group, ids] : members) {
      // Along the direction: the extent of each box, mirrored for LEFT and UP.
      const auto extent = [&](const std::string& id) {
        const CheckBox& box = elements.nodes.at(id);
        const double from = across ? box.y : box.x;
        const double to = from + (across ? box.height : box.width);
        return sign > 0 ? std::make_pair(from, to) : std::make_pair(-to, -from);
      };
      std::sort(ids.begin(), ids.end(), [&](const std::string& a, const std::string& b) {
        return extent(a).first < extent(b).first || (extent(a).first == extent(b).first && a < b);
      });
      int index = -1;
      double reach = 0.0;
      for (const std::string& id : ids) {
        const auto [from, to] = extent(id);
        if (index < 0 || from > reach - check_tolerance) {
          ++index;
          reach = to;
        } else {
          reach = std::max(reach, to);
        }
        band[id] = index;
      }
    }
    const auto crosswise = [&](const std::string& side) {
      return across ? side == "EAST" || side == "WEST" : side == "NORTH" || side == "SOUTH";
    };
    std::unordered_map<std::string, std::pair<int, int>> counts;  // group -> (along, against)
    for (const Link& edge : edges) {
      auto& [along, against] = counts[find(edge.source)];
      const int from = band[edge.source];
      const int to = band[edge.target];
      if (to > from) ++along;
      if (to < from) ++against;
      if (to == from && !crosswise(edge.source_side) && !crosswise(edge.target_side)) {
        return "direction: in " + parent + ", the edge from " + edge.source + " to " + edge.target +
               " stays in one layer of " + direction;
      }
    }
    for (const auto& [group, count] : counts) {
      if (count.second > count.first) {
        return "direction: in " + parent + ", " + std::to_string(count.second) + " edges run against " + direction +
               " and " + std::to_string(count.first) + " along it";
      }
    }
  }
  return std::nullopt;
}

inline std::string bridge_error_text(const diagram_layout::DiagramLayoutError& error) { return error.message(); }

// With partitions on the root's children: every node of partition k lies
// in layers before those of partition k + 1 (wholly left of them, or above
// for a vertical layout); an edge at a NORTH or SOUTH port (across the flow)
// meets it straight from above or below.
inline std::optional<std::string> check_interconnection(const JsonValue& input, const JsonValue& root,
                                                        const LaidOutElements& elements) {
  if (option_text(input, "partitioning.activate") != "true") return std::nullopt;
  const std::string direction = option_text(input, "direction");
  const bool vertical = direction == "DOWN" || direction == "UP";
  std::map<long, std::pair<double, double>> extent;  // partition -> (min start, max end) along the flow
  const JsonValue* children = input.find("children");
  for (std::size_t i = 0; children != nullptr && i < children->size(); ++i) {
    const JsonValue& child = children->at(i);
    const std::string partition = option_text(child, "partitioning.partition");
    if (partition.empty()) continue;
    const auto box = elements.nodes.find(id_text(child));
    if (box == elements.nodes.end()) return "partition: node " + id_text(child) + " missing";
    const double start = vertical ? box->second.y : box->second.x;
    const double end = start + (vertical ? box->second.height : box->second.width);
    auto [at, fresh] = extent.try_emplace(std::stol(partition), start, end);
    if (!fresh) {
      at->second.first = std::min(at->second.first, start);
      at->second.second = std::max(at->second.second, end);
    }
  }
  for (auto it = extent.begin(); it != extent.end() && std::next(it) != extent.end(); ++it) {
    if (it->second.second > std::next(it)->second.first + check_tolerance) {
      return "partition: partition " + std::to_string(it->first) + " reaches into partition " +
             std::to_string(std::next(it)->first);
    }
  }
  std::unordered_map<std::string, std::string> port_sides;
  std::vector<const JsonValue*> stack{&input};
  while (!stack.empty()) {
    const JsonValue* node = stack.back();
    stack.pop_back();
    if (const JsonValue* ports = node->find("ports")) {
      for (std::size_t i = 0; i < ports->size(); ++i) {
        port_sides[id_text(ports->at(i))] = option_text(ports->at(i), "port.side");
      }
    }
    if (const JsonValue* list = node->find("children")) {
      for (std::size_t i = 0; i < list->size(); ++i) stack.push_back(&list->at(i));
    }
  }
  const JsonValue* edges = root.find("edges");
  for (std::size_t i = 0; edges != nullptr && i < edges->size(); ++i) {
    const JsonValue& edge = edges->at(i);
    const JsonValue* sections = edge.find("sections");
    const JsonValue* sources = edge.find("sources");
    const JsonValue* targets = edge.find("targets");
    if (sections == nullptr || sections->size() != 1 || sources == nullptr || targets == nullptr) continue;
    if (sources->size() != 1 || targets->size() != 1) continue;
    const JsonValue& section = sections->at(0);
    const JsonValue* bends = section.find("bendPoints");
    if (bends == nullptr || bends->size() == 0) continue;
    const auto across = [&](const std::string& end) {
      const auto side = port_sides.find(end);
      if (side == port_sides.end()) return false;
      return vertical ? (side->second == "EAST" || side->second == "WEST")
                      : (side->second == "NORTH" || side->second == "SOUTH");
    };
    const auto straight = [&](const JsonValue* end, const JsonValue& bend) {
      const double a = member_number(*end, vertical ? "y" : "x").value_or(0.0);
      const double b = member_number(bend, vertical ? "y" : "x").value_or(0.0);
      return std::abs(a - b) <= check_tolerance;
    };
    if (across(sources->at(0).as_string()) && !straight(section.find("startPoint"), bends->at(0))) {
      return "north/south: edge " + id_text(edge) + " leaves its port aslant";
    }
    if (across(targets->at(0).as_string()) && !straight(section.find("endPoint"), bends->at(bends->size() - 1))) {
      return "north/south: edge " + id_text(edge) + " reaches its port aslant";
    }
  }
  return std::nullopt;
}

// Whether the two segments cross at a point inside both (touching ends
// and lines on one another do not count).
inline bool segments_cross(std::pair<double, double> a, std::pair<double, double> b, std::pair<double, double> c,
                           std::pair<double, double> d) {
  const auto side = [](std::pair<double, double> p, std::pair<double, double> q, std::pair<double, double> r) {
    const double value = (q.first - p.first) * (r.second - p.second) - (q.second - p.second) * (r.first - p.first);
    const double scale = std::abs(q.first - p.first) + std::abs(q.second - p.second) + std::abs(r.first - p.first) +
                         std::abs(r.second - p.second);
    return std::abs(value) <= 1e-9 * scale * scale ? 0 : (value < 0 ? -1 : 1);
  };
  return side(a, b, c) * side(a, b, d) < 0 && side(c, d, a) * side(c, d, b) < 0;
}

// A radial layout of a tree (one node without incoming edges, every other
// node with one) draws no two edges across each other; edges that share
// an end node are not compared.
inline std::optional<std::string> check_radial_tree(const JsonValue& input, const JsonValue& root) {
  const std::string algorithm = option_text(input, "algorithm");
  if (algorithm != "radial" && algorithm != "rer.areruvu.dur.radial") return std::nullopt;
  const JsonValue* edges = root.find("edges");
  const JsonValue* children = root.find("children");
  if (edges == nullptr || children == nullptr) return std::nullopt;
  struct Line {
    std::string id;
    std::string source;
    std::string target;
    std::pair<double, double> from;
    std::pair<double, double> to;
  };
  std::vector<Line> lines;
  std::unordered_map<std::string, int> incoming;
  for (std::size_t i = 0; i < edges->size(); ++i) {
    const JsonValue& edge = edges->at(i);
    const JsonValue* sources = edge.find("sources");
    const JsonValue* targets = edge.find("targets");
    const JsonValue* sections = edge.find("sections");
    if (sources == nullptr || targets == nullptr || sources->size() != 1 || targets->size() != 1) return std::nullopt;
    if (sections == nullptr || sections->size() != 1) return "radial: edge " + id_text(edge) + " has no single section";
    const JsonValue& section = sections->at(0);
    const JsonValue* start = section.find("startPoint");
    const JsonValue* end = section.find("endPoint");
    if (start == nullptr || end == nullptr) return "radial: edge " + id_text(edge) + " has no ends";
    Line line{id_text(edge), sources->at(0).as_string(), targets->at(0).as_string(),
              {member_number(*start, "x").value_or(0.0), member_number(*start, "y").value_or(0.0)},
              {member_number(*end, "x").value_or(0.0), member_number(*end, "y").value_or(0.0)}};
    if (++incoming[line.target] > 1) return std::nullopt;
    lines.push_back(std::move(line));
  }
  if (lines.size() + 1 != children->size()) return std::nullopt;
  // Compared only where their extents along x meet.
  std::sort(lines.begin(), lines.end(), [](const Line& a, const Line& b) {
    return std::min(a.from.first, a.to.first) < std::min(b.from.first, b.to.first);
  });
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const Line& a = lines[i];
    const double right = std::max(a.from.first, a.to.first);
    for (std::size_t j = i + 1; j < lines.size() && std::min(lines[j].from.first, lines[j].to.first) <= right; ++j) {
      const Line& b = lines[j];
      if (a.source == b.source || a.source == b.target || a.target == b.source || a.target == b.target) continue;
      if (segments_cross(a.from, a.to, b.from, b.to)) return "radial: edges " + a.id + " and " + b.id + " cross";
    }
  }
  return std::nullopt;
}

// "ok", "refused: <text>" or "FAIL <check>: <why>".
inline std::string check_graph(const JsonValue& input, int runs = 3, int threads = 8) {
  auto result = diagram_layout::layout_dlk_json_graph(input);
  if (!result.has_value()) return "refused: " + bridge_error_text(result.error());
  const std::string algorithm = option_text(input, "algorithm");
  const bool layered = algorithm.empty() || algorithm == "layered" || algorithm == "rer.areruvu.dur.layered";
  LaidOutElements elements;
  if (const auto failure = collect_elements(*result, elements)) return "FAIL " + *failure;
  if (const auto failure = check_edges(input, *result, elements)) return "FAIL " + *failure;
  // A wrapped drawing stacks its rows in the same layers: an edge from the
  // end of one row may join a node of the next row in the same layer. A
  // post-compacted one slides nodes of neighbouring layers past each other
  // where they lie apart in y, so its layers are no longer columns.
  const std::string wrapping = option_text(input, "layered.wrapping.strategy");
  const std::string compaction = option_text(input, "layered.compaction.postCompaction.strategy");
  if (layered && (wrapping.empty() || wrapping == "OFF") && (compaction.empty() || compaction == "NONE")) {
    if (const auto failure = check_layer_direction(*result, elements)) return "FAIL " + *failure;
  }
  if (const auto failure = check_radial_tree(input, *result)) return "FAIL " + *failure;
  if (const auto failure = check_interconnection(input, *result, elements)) return "FAIL " + *failure;
  const std::string bytes = diagram_layout::write_compact_text(*result, common::kJsonValueDepthLimit);
  for (int run = 1; run < runs; ++run) {
    auto again = diagram_layout::layout_dlk_json_graph(input);
    if (!again.has_value() || diagram_layout::write_compact_text(*again, common::kJsonValueDepthLimit) != bytes) {
      return "FAIL repeatable: run " + std::to_string(run + 1) + " differs";
    }
  }
  if (threads > 1) {
    std::vector<std::string> texts(static_cast<std::size_t>(threads));
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&input, &texts, t] {
        auto run = diagram_layout::layout_dlk_json_graph(input);
        texts[static_cast<std::size_t>(t)] =
            run.has_value() ? diagram_layout::write_compact_text(*run, common::kJsonValueDepthLimit) : "refused";
      });
    }
    for (std::thread& worker : workers) worker.join();
    for (int t = 0; t < threads; ++t) {
      if (texts[static_cast<std::size_t>(t)] != bytes) return "FAIL repeatable: thread " + std::to_string(t) + " differs";
    }
  }
  return "ok";
}

struct SweepShape {
  int nodes = 100;
  std::string placer = "BRANDES_KOEPF";
  std::string router = "ORTHOGONAL";
  std::string direction = "RIGHT";
  // The general view's root options: spacing, padding and fixed port sides.
  bool general_view = false;
  // Above 0: the whole hierarchy in one run (INCLUDE_CHILDREN), compound
  // nodes nested this deep, with ports, and edges across the levels.
  int nesting = 0;
  // Further root options (identifier, value), set last.
  std::vector<std::pair<std::string, std::string>> extra;
};

inline JsonValue text_value(std::string text) { return JsonValue::string(std::move(text)); }

// n nodes with about 3 edges each: ports on a third of them (on the two
// sides facing the layers' neighbours, drawn at random, so some inputs sit
// on the output side), labels on every fifth edge, a hyperedge from every
// seventh end, and compound nodes (of 2 to 4 children with edges between
// them) at every twentieth node, and a self loop (at the node or between
// its ports, every other one labelled) at every eleventh node without
// children.
inline JsonValue sweep_graph(const SweepShape& shape, std::int64_t seed) {
  Lcg48Random random(seed);
  JsonValue root = JsonValue::object();
  root.set("id", text_value("root"));
  JsonValue options = JsonValue::object();
  options.set("dur.algorithm", text_value("layered"));
  options.set("dur.edgeRouting", text_value(shape.router));
  options.set("dur.layered.nodePlacement.strategy", text_value(shape.placer));
  options.set("dur.direction", text_value(shape.direction));
  options.set("dur.json.edgeCoords", text_value("ROOT"));
  if (shape.nesting > 0) options.set("dur.hierarchyHandling", text_value("INCLUDE_CHILDREN"));
  if (shape.general_view) {
    options.set("dur.separateConnectedComponents", text_value("true"));
    options.set("dur.spacing.nodeNode", text_value("40"));
    options.set("dur.layered.spacing.nodeNodeBetweenLayers", text_value("64"));
    options.set("dur.spacing.edgeNode", text_value("20"));
    options.set("dur.spacing.edgeEdge", text_value("16"));
    options.set("dur.layered.crossingMinimization.strategy", text_value("LAYER_SWEEP"));
    options.set("dur.aspectRatio", text_value("1.4"));
    options.set("dur.padding", text_value("[top=100,left=100,bottom=100,right=100]"));
    options.set("rer.areruvu.dur.portConstraints", text_value("FIXED_SIDE"));
  }
  for (const auto& [key, value] : shape.extra) options.set(key, text_value(value));
  root.set("layoutOptions", std::move(options));
  JsonValue children = JsonValue::array();
  JsonValue edges = JsonValue::array();
  int edge_count = 0;
  const auto add_edge = [&](const std::string& from, const std::string& to, bool label,
                            const char* placement = nullptr) {
    JsonValue edge = JsonValue::object();
    edge.set("id", text_value("e" + std::to_string(edge_count++)));
    JsonValue sources = JsonValue::array();
    sources.push_back(text_value(from));
    JsonValue targets = JsonValue::array();
    targets.push_back(text_value(to));
    edge.set("sources", std::move(sources));
    edge.set("targets", std::move(targets));
    if (label) {
      JsonValue labels = JsonValue::array();
      JsonValue text = JsonValue::object();
      text.set("text", text_value("l"));
      text.set("width", JsonValue::number(12.0 + random.next_int(20)));
      text.set("height", JsonValue::number(8.0));
      if (placement != nullptr) {
        JsonValue label_options = JsonValue::object();
        label_options.set("dur.edgeLabels.placement", text_value(placement));
        text.set("layoutOptions", std::move(label_options));
      }
      labels.push_back(std::move(text));
      edge.set("labels", std::move(labels));
    }
    edges.push_back(std::move(edge));
  };
  // Each node's edge ends: the node itself or one of its ports.
  std::vector<std::vector<std::string>> ends(static_cast<std::size_t>(shape.nodes));
  for (int i = 0; i < shape.nodes; ++i) {
    const std::string id = "n" + std::to_string(i);
    JsonValue node = JsonValue::object();
    node.set("id", text_value(id));
    node.set("width", JsonValue::number(20.0 + random.next_int(40)));
    node.set("height", JsonValue::number(15.0 + random.next_int(30)));
    const bool compound = i % 20 == 19;
    if (compound && shape.nesting > 0) {
      // A chain of compound nodes `nesting` deep, each with two ports
      // (FREE, FIXED_SIDE or FIXED_POS), leaves at every level, edges
      // within a level, to its ports and a self loop inside.
      const std::vector<std::string> constraints = {"FREE", "FIXED_SIDE", "FIXED_POS"};
      const std::vector<std::string> placements = {"CENTER", "HEAD", "TAIL"};
      const bool vertical = shape.direction == "DOWN" || shape.direction == "UP";
      std::vector<std::string>& own_ends = ends[static_cast<std::size_t>(i)];
      const auto make_level = [&](auto&& self, const std::string& level_id, int level) -> JsonValue {
        JsonValue level_node = JsonValue::object();
        level_node.set("id", text_value(level_id));
        const std::string& constraint = constraints[static_cast<std::size_t>((i / 20 + level) % 3)];
        JsonValue level_options = JsonValue::object();
        level_options.set("dur.padding", text_value("[top=12,left=12,bottom=12,right=12]"));
        level_options.set("rer.areruvu.dur.portConstraints", text_value(constraint));
        level_node.set("layoutOptions", std::move(level_options));
        JsonValue ports = JsonValue::array();
        for (int p = 0; p < 2; ++p) {
          JsonValue port = JsonValue::object();
          const std::string port_id = level_id + "p" + std::to_string(p);
          port.set("id", text_value(port_id));
          port.set("width", JsonValue::number(6.0));
          port.set("height", JsonValue::number(6.0));
          JsonValue port_options = JsonValue::object();
          const char* side = vertical ? (p == 0 ? "NORTH" : "SOUTH") : (p == 0 ? "WEST" : "EAST");
          port_options.set("rer.areruvu.dur.port.side", text_value(side));
          port.set("layoutOptions", std::move(port_options));
          if (constraint == "FIXED_POS") {
            port.set("x", JsonValue::number(vertical ? 20.0 : (p == 0 ? -6.0 : 80.0)));
            port.set("y", JsonValue::number(vertical ? (p == 0 ? -6.0 : 80.0) : 20.0));
          }
          ports.push_back(std::move(port));
          own_ends.push_back(port_id);
        }
        level_node.set("ports", std::move(ports));
        JsonValue inner = JsonValue::array();
        const int count = 2 + random.next_int(3);
        for (int c = 0; c < count; ++c) {
          const std::string child_id = level_id + "c" + std::to_string(c);
          if (c == 0 && level < shape.nesting) {
            inner.push_back(self(self, child_id, level + 1));
            continue;
          }
          JsonValue child = JsonValue::object();
          child.set("id", text_value(child_id));
          child.set("width", JsonValue::number(15.0 + random.next_int(20)));
          child.set("height", JsonValue::number(10.0 + random.next_int(20)));
          inner.push_back(std::move(child));
          own_ends.push_back(child_id);
          if (c > 1) {
            add_edge(level_id + "c" + std::to_string(1 + random.next_int(c - 1)), child_id, c == 2,
                     placements[static_cast<std::size_t>(c % 3)].c_str());
          }
          // Edges between the level's ports and its leaves.
          if (c == 1) add_edge(level_id + "p0", child_id, false);
          if (c == count - 1) add_edge(child_id, level_id + "p1", true, "HEAD");
          if (c == 2) add_edge(child_id, child_id, false);
        }
        level_node.set("children", std::move(inner));
        return level_node;
      };
      JsonValue made = make_level(make_level, id, 1);
      made.set("width", JsonValue::number(20.0 + random.next_int(40)));
      made.set("height", JsonValue::number(15.0 + random.next_int(30)));
      children.push_back(std::move(made));
      continue;
    }
    if (compound) {
      JsonValue inner_options = JsonValue::object();
      inner_options.set("dur.algorithm", text_value("layered"));
      inner_options.set("dur.edgeRouting", text_value(shape.router));
      inner_options.set("dur.layered.nodePlacement.strategy", text_value(shape.placer));
      inner_options.set("dur.direction", text_value(shape.direction));
      inner_options.set("dur.padding", text_value("[top=12,left=12,bottom=12,right=12]"));
      node.set("layoutOptions", std::move(inner_options));
      JsonValue inner = JsonValue::array();
      const int count = 2 + random.next_int(3);
      for (int c = 0; c < count; ++c) {
        JsonValue child = JsonValue::object();
        child.set("id", text_value(id + "c" + std::to_string(c)));
        child.set("width", JsonValue::number(15.0 + random.next_int(20)));
        child.set("height", JsonValue::number(10.0 + random.next_int(20)));
        inner.push_back(std::move(child));
        if (c > 0) add_edge(id + "c" + std::to_string(random.next_int(c)), id + "c" + std::to_string(c), c == 2);
      }
      node.set("children", std::move(inner));
      ends[static_cast<std::size_t>(i)].push_back(id);
    } else if (i % 3 == 0) {
      JsonValue ports = JsonValue::array();
      const int count = 1 + random.next_int(3);
      for (int p = 0; p < count; ++p) {
        JsonValue port = JsonValue::object();
        const std::string port_id = id + "p" + std::to_string(p);
        port.set("id", text_value(port_id));
        port.set("width", JsonValue::number(6.0));
        port.set("height", JsonValue::number(6.0));
        JsonValue port_options = JsonValue::object();
        // The sides across the layout direction, so no port lies on a
        // side that layers are stacked along.
        const bool first_side = random.next_int(2) == 0;
        const bool vertical = shape.direction == "DOWN" || shape.direction == "UP";
        port_options.set("rer.areruvu.dur.port.side",
                         text_value(vertical ? (first_side ? "SOUTH" : "NORTH") : (first_side ? "EAST" : "WEST")));
        port.set("layoutOptions", std::move(port_options));
        ports.push_back(std::move(port));
        ends[static_cast<std::size_t>(i)].push_back(port_id);
      }
      node.set("ports", std::move(ports));
      JsonValue node_options = JsonValue::object();
      node_options.set("rer.areruvu.dur.portConstraints", text_value("FIXED_SIDE"));
      node.set("layoutOptions", std::move(node_options));
    } else {
      ends[static_cast<std::size_t>(i)].push_back(id);
    }
    children.push_back(std::move(node));
  }
  const auto end_of = [&](int node) {
    const std::vector<std::string>& list = ends[static_cast<std::size_t>(node)];
    return list[static_cast<std::size_t>(random.next_int(static_cast<std::int32_t>(list.size())))];
  };
  // Edges join nodes at most 40 apart in the order, so long edges stay
  // as long as in a drawn model and the dummies grow with the graph.
  const auto near = [&](int a) { return (a + 1 + random.next_int(40)) % shape.nodes; };
  for (int i = 1; i < shape.nodes; ++i) add_edge(end_of(std::max(0, i - 1 - random.next_int(40))), end_of(i), i % 5 == 0);
  for (int i = 0; i < 2 * shape.nodes; ++i) {
    const int a = random.next_int(shape.nodes);
    const int b = near(a);
    if (a == b) continue;
    const std::string from = end_of(a);
    add_edge(from, end_of(b), i % 5 == 0, i % 3 == 0 ? "HEAD" : (i % 3 == 1 ? "TAIL" : "CENTER"));
    // A hyperedge: more edges from the same end (never a self loop).
    const int c = near(a);
    if (i % 7 == 0 && c != a) add_edge(from, end_of(c), false);
  }
  for (int i = 5; i < shape.nodes; i += 11) {
    if (i % 20 == 19) continue;
    add_edge(end_of(i), end_of(i), (i / 11) % 2 == 0);
  }
  root.set("children", std::move(children));
  root.set("edges", std::move(edges));
  return root;
}

// An interconnection-like graph of n nodes in three partitions: every
// fourth node with fixed port order and ports on all four sides, every
// tenth a compound node whose ports are wired to its children, every
// seventh with a comment box on it, edges mostly forward across the
// partitions.
inline JsonValue interconnection_graph(int n, const std::string& direction, bool nested, std::int64_t seed,
                                       const std::string& router = {}) {
  Lcg48Random random(seed);
  JsonValue root = JsonValue::object();
  root.set("id", text_value("root"));
  JsonValue options = JsonValue::object();
  options.set("dur.algorithm", text_value("layered"));
  options.set("dur.direction", text_value(direction));
  if (!router.empty()) options.set("dur.edgeRouting", text_value(router));
  options.set("dur.json.edgeCoords", text_value("ROOT"));
  options.set("dur.partitioning.activate", text_value("true"));
  // Partitions order the layers of one component; a node left without
  // edges would be a component of its own.
  options.set("dur.separateConnectedComponents", text_value("false"));
  options.set("dur.spacing.nodeNode", text_value("30"));
  options.set("dur.padding", text_value("[top=50,left=50,bottom=50,right=50]"));
  if (nested) options.set("dur.hierarchyHandling", text_value("INCLUDE_CHILDREN"));
  root.set("layoutOptions", std::move(options));
  JsonValue children = JsonValue::array();
  JsonValue edges = JsonValue::array();
  int edge_count = 0;
  const auto add_edge = [&](const std::string& from, const std::string& to) {
    JsonValue edge = JsonValue::object();
    edge.set("id", text_value("e" + std::to_string(edge_count++)));
    JsonValue sources = JsonValue::array();
    sources.push_back(text_value(from));
    JsonValue targets = JsonValue::array();
    targets.push_back(text_value(to));
    edge.set("sources", std::move(sources));
    edge.set("targets", std::move(targets));
    edges.push_back(std::move(edge));
  };
  const auto port_value = [&](const std::string& id, const char* side, int index) {
    JsonValue port = JsonValue::object();
    port.set("id", text_value(id));
    port.set("width", JsonValue::number(6.0));
    port.set("height", JsonValue::number(6.0));
    JsonValue port_options = JsonValue::object();
    port_options.set("rer.areruvu.dur.port.side", text_value(side));
    if (index >= 0) port_options.set("rer.areruvu.dur.port.index", text_value(std::to_string(index)));
    port.set("layoutOptions", std::move(port_options));
    return port;
  };
  std::vector<std::vector<std::string>> ends(static_cast<std::size_t>(n));
  std::vector<int> partition_of(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const std::string id = "n" + std::to_string(i);
    const int partition = i * 3 / n;
    partition_of[static_cast<std::size_t>(i)] = partition;
    JsonValue node = JsonValue::object();
    node.set("id", text_value(id));
    node.set("width", JsonValue::number(30.0 + random.next_int(40)));
    node.set("height", JsonValue::number(20.0 + random.next_int(30)));
    JsonValue node_options = JsonValue::object();
    node_options.set("dur.partitioning.partition", text_value(std::to_string(partition)));
    std::vector<std::string>& own = ends[static_cast<std::size_t>(i)];
    if (nested && i % 10 == 9) {
      node_options.set("rer.areruvu.dur.portConstraints", text_value("FIXED_SIDE"));
      node_options.set("dur.padding", text_value("[top=12,left=12,bottom=12,right=12]"));
      JsonValue ports = JsonValue::array();
      ports.push_back(port_value(id + "in", direction == "DOWN" ? "NORTH" : "WEST", -1));
      ports.push_back(port_value(id + "out", direction == "DOWN" ? "SOUTH" : "EAST", -1));
      node.set("ports", std::move(ports));
      JsonValue inner = JsonValue::array();
      for (int c = 0; c < 3; ++c) {
        JsonValue child = JsonValue::object();
        child.set("id", text_value(id + "c" + std::to_string(c)));
        child.set("width", JsonValue::number(20.0));
        child.set("height", JsonValue::number(15.0));
        inner.push_back(std::move(child));
      }
      node.set("children", std::move(inner));
      add_edge(id + "in", id + "c0");
      add_edge(id + "c0", id + "c1");
      add_edge(id + "c1", id + "out");
      add_edge(id + "c0", id + "c2");
      own = {id + "in", id + "out"};
    } else if (i % 4 == 0) {
      node_options.set("rer.areruvu.dur.portConstraints", text_value("FIXED_ORDER"));
      JsonValue ports = JsonValue::array();
      int index = 0;
      for (const char* side : {"NORTH", "EAST", "SOUTH", "WEST"}) {
        const std::string port_id = id + side;
        ports.push_back(port_value(port_id, side, index++));
        own.push_back(port_id);
      }
      node.set("ports", std::move(ports));
    } else {
      own.push_back(id);
    }
    node.set("layoutOptions", std::move(node_options));
    children.push_back(std::move(node));
    if (i % 7 == 3) {
      JsonValue box = JsonValue::object();
      const std::string box_id = "comment" + std::to_string(i);
      box.set("id", text_value(box_id));
      box.set("width", JsonValue::number(40.0));
      box.set("height", JsonValue::number(16.0));
      JsonValue box_options = JsonValue::object();
      box_options.set("dur.commentBox", text_value("true"));
      box.set("layoutOptions", std::move(box_options));
      children.push_back(std::move(box));
      add_edge(box_id, id);
    }
  }
  const auto end_of = [&](int node) {
    const std::vector<std::string>& list = ends[static_cast<std::size_t>(node)];
    return list[static_cast<std::size_t>(random.next_int(static_cast<std::int32_t>(list.size())))];
  };
  for (int i = 0; i < 2 * n; ++i) {
    const int a = random.next_int(n);
    const int b = std::min(n - 1, a + 1 + random.next_int(12));
    if (a == b) continue;
    // Every tenth edge backwards, against the partitions.
    if (i % 10 == 0) {
      add_edge(end_of(b), end_of(a));
    } else {
      add_edge(end_of(a), end_of(b));
    }
  }
  root.set("children", std::move(children));
  root.set("edges", std::move(edges));
  return root;
}

// A radial layout's input: n nodes of assorted sizes, each below one of
// the `window` nodes made just before it (a deep tree for a small window,
// a bushy one for a large), and, with `second_parents`, every fifth node
// also below a node made earlier still (a node reached twice).
inline JsonValue radial_graph(int n, int window, bool second_parents, std::int64_t seed) {
  Lcg48Random random(seed);
  JsonValue root = JsonValue::object();
  root.set("id", text_value("root"));
  JsonValue options = JsonValue::object();
  options.set("dur.algorithm", text_value("radial"));
  root.set("layoutOptions", std::move(options));
  JsonValue children = JsonValue::array();
  JsonValue edges = JsonValue::array();
  int edge_count = 0;
  const auto add_edge = [&](int from, int to) {
    JsonValue edge = JsonValue::object();
    edge.set("id", text_value("e" + std::to_string(edge_count++)));
    JsonValue sources = JsonValue::array();
    sources.push_back(text_value("n" + std::to_string(from)));
    JsonValue targets = JsonValue::array();
    targets.push_back(text_value("n" + std::to_string(to)));
    edge.set("sources", std::move(sources));
    edge.set("targets", std::move(targets));
    edges.push_back(std::move(edge));
  };
  for (int i = 0; i < n; ++i) {
    JsonValue node = JsonValue::object();
    node.set("id", text_value("n" + std::to_string(i)));
    node.set("width", JsonValue::number(static_cast<double>(10 + random.next_int(30))));
    node.set("height", JsonValue::number(static_cast<double>(10 + random.next_int(20))));
    children.push_back(std::move(node));
    if (i == 0) continue;
    const int parent = i - 1 - random.next_int(std::min(i, window));
    add_edge(parent, i);
    if (second_parents && i % 5 == 0 && parent > 0) add_edge(random.next_int(parent), i);
  }
  root.set("children", std::move(children));
  root.set("edges", std::move(edges));
  return root;
}

struct SweepCase {
  std::string name;
  JsonValue graph;
  // Malformed on purpose: must be refused.
  bool malformed = false;
};

inline JsonValue parsed(std::string_view text) {
  auto value = common::parse_json_value(text);
  return value ? std::move(*value) : JsonValue::null();
}

// The sweep: every placer with every router in both directions, the
// general view's root options, graphs of 100 to 10,000 nodes (the
// largest once per router), and malformed graphs.
inline std::vector<SweepCase> sweep_cases(bool quick, bool full) {
  std::vector<SweepCase> cases;
  const std::vector<std::string> placers = {"BRANDES_KOEPF", "NETWORK_SIMPLEX", "LINEAR_SEGMENTS", "SIMPLE"};
  const std::vector<std::string> routers = {"ORTHOGONAL", "POLYLINE", "SPLINES"};
  std::int64_t seed = 1;
  const int small = quick ? 40 : 100;
  for (const std::string& placer : placers) {
    for (const std::string& router : routers) {
      for (const std::string direction : {"RIGHT", "DOWN"}) {
        SweepShape shape;
        shape.nodes = small;
        shape.placer = placer;
        shape.router = router;
        shape.direction = direction;
        shape.general_view = direction == std::string("DOWN");
        cases.push_back({"generated " + std::to_string(shape.nodes) + " " + placer + " " + router + " " + direction,
                         sweep_graph(shape, seed++)});
      }
    }
  }
  // The whole hierarchy in one run, 1 to 4 levels deep, both directions
  // with the general view's root options.
  std::vector<std::pair<SweepShape, std::int64_t>> nested_shapes;
  for (int nesting = 1; nesting <= 4; ++nesting) {
    for (const std::string direction : {"RIGHT", "DOWN"}) {
      SweepShape shape;
      shape.nodes = small;
      shape.nesting = nesting;
      shape.direction = direction;
      shape.general_view = true;
      nested_shapes.emplace_back(shape, seed);
      cases.push_back({"generated " + std::to_string(shape.nodes) + " nested " + std::to_string(nesting) + " " +
                           direction,
                       sweep_graph(shape, seed++)});
    }
  }
  // Interconnection-like graphs, flat and as one hierarchy.
  for (const bool nested : {false, true}) {
    for (const std::string direction : {"RIGHT", "DOWN"}) {
      cases.push_back({"interconnection " + std::to_string(small) + (nested ? " nested " : " flat ") + direction,
                       interconnection_graph(small, direction, nested, seed++)});
    }
  }
  if (!quick) {
    for (const std::string& router : routers) {
      SweepShape shape;
      shape.nodes = 1000;
      shape.router = router;
      cases.push_back({"generated 1000 BRANDES_KOEPF " + router + " RIGHT", sweep_graph(shape, seed++)});
      // The general view's options but its placer: network-simplex
      // placement of 10,000 nodes takes minutes (it runs in the full sweep).
      shape.nodes = 10000;
      shape.general_view = true;
      shape.direction = "DOWN";
      cases.push_back({"generated 10000 BRANDES_KOEPF " + router + " DOWN", sweep_graph(shape, seed++)});
    }
  }
  if (full) {
    for (const std::string& router : routers) {
      SweepShape shape;
      shape.nodes = 10000;
      shape.general_view = true;
      shape.placer = "NETWORK_SIMPLEX";
      shape.direction = "DOWN";
      cases.push_back({"generated 10000 NETWORK_SIMPLEX " + router + " DOWN", sweep_graph(shape, seed++)});
    }
    for (const std::string& placer : placers) {
      for (const std::string& router : routers) {
        SweepShape shape;
        shape.nodes = 1000;
        shape.placer = placer;
        shape.router = router;
        cases.push_back({"generated 1000 " + placer + " " + router + " RIGHT", sweep_graph(shape, seed++)});
      }
    }
  }
  // The optional processors, each with every router; seeds of their own so
  // the cases above keep theirs.
  std::int64_t optional_seed = 700;
  for (const std::string& router : routers) {
    SweepShape shape;
    shape.nodes = small;
    shape.router = router;
    shape.extra = {{"dur.layered.layerUnzipping.strategy", "ALTERNATING"}};
    cases.push_back({"generated " + std::to_string(small) + " unzipped " + router + " RIGHT",
                     sweep_graph(shape, optional_seed++)});
  }
  for (const std::string strategy : {"NIKOLOV", "NIKOLOV_PIXEL", "NIKOLOV_IMPROVED", "NIKOLOV_IMPROVED_PIXEL",
                                     "DUMMYNODE_PERCENTAGE", "NODECOUNT_PERCENTAGE", "NO_BOUNDARY",
                                     "MODEL_ORDER_LEFT_TO_RIGHT", "MODEL_ORDER_RIGHT_TO_LEFT"}) {
    SweepShape shape;
    shape.nodes = small;
    shape.direction = "DOWN";
    shape.general_view = true;
    shape.extra = {{"dur.layered.layering.nodePromotion.strategy", strategy},
                   {"dur.layered.layering.nodePromotion.maxIterations", "30"}};
    cases.push_back({"generated " + std::to_string(small) + " promoted " + strategy + " DOWN",
                     sweep_graph(shape, optional_seed++)});
  }
  for (const std::string wrapping : {"MULTI_EDGE", "SINGLE_EDGE"}) {
    for (const std::string& router : routers) {
      SweepShape shape;
      shape.nodes = small;
      shape.router = router;
      shape.extra = {{"dur.layered.wrapping.strategy", wrapping}};
      cases.push_back({"generated " + std::to_string(small) + " wrapped " + wrapping + " " + router + " RIGHT",
                       sweep_graph(shape, optional_seed++)});
    }
  }
  for (const std::string strategy : {"LEFT", "RIGHT", "LEFT_RIGHT_CONSTRAINT_LOCKING", "LEFT_RIGHT_CONNECTION_LOCKING",
                                     "EDGE_LENGTH"}) {
    for (const std::string router : {"ORTHOGONAL", "SPLINES"}) {
      SweepShape shape;
      shape.nodes = small;
      shape.router = router;
      shape.extra = {{"dur.layered.compaction.postCompaction.strategy", strategy}};
      cases.push_back({"generated " + std::to_string(small) + " compacted " + strategy + " " + router + " RIGHT",
                       sweep_graph(shape, optional_seed++)});
    }
  }
  {
    SweepShape shape;
    shape.nodes = small;
    shape.extra = {{"dur.layered.compaction.postCompaction.strategy", "LEFT"},
                   {"dur.layered.compaction.postCompaction.constraints", "QUADRATIC"}};
    cases.push_back({"generated " + std::to_string(small) + " compacted LEFT QUADRATIC ORTHOGONAL RIGHT",
                     sweep_graph(shape, optional_seed++)});
  }
  // The same nested graphs with splines, through the whole hierarchy in
  // one run: curves that leave and enter compound nodes keep out of the
  // nodes on their way.
  for (auto [shape, nested_seed] : nested_shapes) {
    if (shape.nesting > 3) continue;
    shape.router = "SPLINES";
    cases.push_back({"generated " + std::to_string(shape.nodes) + " nested " + std::to_string(shape.nesting) +
                         " SPLINES " + shape.direction,
                     sweep_graph(shape, nested_seed)});
  }
  // Radial layouts: deep and bushy trees, and a graph with nodes reached
  // twice.
  for (const int window : {6, 1000000}) {
    for (const int n : {small, quick ? 200 : 1000}) {
      cases.push_back({"radial tree " + std::to_string(n) + (window < 10 ? " deep" : " bushy"),
                       radial_graph(n, window, false, optional_seed++)});
    }
  }
  cases.push_back({"radial " + std::to_string(small) + " second parents", radial_graph(small, 8, true, optional_seed++)});
  cases.push_back({"malformed root", parsed(R"([1,2])"), true});
  cases.push_back({"malformed unknown target",
                   parsed(R"({"id":"r","children":[{"id":"a"}],"edges":[{"id":"e","sources":["a"],"targets":["zz"]}]})"),
                   true});
  cases.push_back({"malformed nested edges",
                   parsed(R"({"id":"r","children":[{"id":"a","children":[{"id":"b"}],"edges":[{"id":"e","sources":["b"],"targets":["b"]}]}]})"),
                   true});
  cases.push_back({"malformed duplicate edge id",
                   parsed(R"({"id":"r","children":[{"id":"a"},{"id":"b"}],"edges":[{"id":"e","sources":["a"],"targets":["b"]},{"id":"e","sources":["b"],"targets":["a"]}]})"),
                   true});
  cases.push_back({"malformed edge without target",
                   parsed(R"({"id":"r","children":[{"id":"a"}],"edges":[{"id":"e","sources":["a"],"targets":[]}]})"), true});
  cases.push_back({"malformed port of another node",
                   parsed(R"({"id":"r","children":[{"id":"a","ports":[{"id":"p"}]},{"id":"b"}],
                              "edges":[{"id":"e","source":"b","sourcePort":"p","target":"a"}]})"),
                   true});
  // The interconnection graphs drawn with polylines and splines: partition
  // bands, comment boxes and north/south ports, curves clear of the nodes.
  std::int64_t routed_seed = 900;
  for (const std::string router : {"POLYLINE", "SPLINES"}) {
    for (const bool nested : {false, true}) {
      for (const std::string direction : {"RIGHT", "DOWN"}) {
        cases.push_back({"interconnection " + std::to_string(small) + (nested ? " nested " : " flat ") + router + " " +
                             direction,
                         interconnection_graph(small, direction, nested, routed_seed++, router)});
      }
    }
  }
  // The deepest nested graphs with splines (after the rest, so the graphs
  // above keep their numbers).
  for (auto [shape, nested_seed] : nested_shapes) {
    if (shape.nesting != 4) continue;
    shape.router = "SPLINES";
    cases.push_back({"generated " + std::to_string(shape.nodes) + " nested 4 SPLINES " + shape.direction,
                     sweep_graph(shape, nested_seed)});
  }
  if (full) {
    // Splines through a large hierarchy laid out in one run.
    for (const std::string direction : {"RIGHT", "DOWN"}) {
      SweepShape shape;
      shape.nodes = 1000;
      shape.nesting = 2;
      shape.direction = direction;
      shape.general_view = true;
      shape.router = "SPLINES";
      cases.push_back({"generated 1000 nested 2 SPLINES " + direction, sweep_graph(shape, routed_seed++)});
    }
    SweepShape shape;
    shape.nodes = 10000;
    shape.nesting = 2;
    shape.direction = "DOWN";
    shape.general_view = true;
    shape.router = "SPLINES";
    cases.push_back({"generated 10000 nested 2 SPLINES DOWN", sweep_graph(shape, routed_seed++)});
  }
  return cases;
}

// The line of a sweep case: a malformed graph that is laid out fails.
inline std::string check_case(const SweepCase& row, int runs, int threads) {
  const std::string line = check_graph(row.graph, runs, threads);
  if (row.malformed && line.rfind("refused: ", 0) != 0) return "FAIL refusal: a malformed graph was laid out";
  if (!row.malformed && line.rfind("refused: ", 0) == 0) return "FAIL layout: " + line.substr(9);
  return line;
}

}  // namespace velmar::lyrix::layout_check
