// The DLK graph of an interconnection view: one node per part with its
// ports and nested parts (built on an explicit stack; a part whose id
// repeats on its own container chain is left out), the root with its
// options and reduced edges, and the layer partitions that cut a crowded
// layer of a level into groups.

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include "velmar/common/utf8.hpp"
#include "velmar/diagram/layout/interconnection_layout.hpp"
#include "velmar/diagram/view/display_text.hpp"

namespace velmar::diagram {

using diagram_layout::LayoutGraph;

namespace {

std::string item_kind_title(std::string_view kind, std::string_view label) {
  for (const char* item : {"item", "in item", "item def", "ref item", "out item", "inout item"}) {
    if (kind == item) return "\xC2\xAB" + std::string(kind) + "\xC2\xBB " + std::string(label);
  }
  return std::string(label);
}

// Size and options of a part whose ports and child nodes are known.
struct PartNodeSize {
  double width = 0.0;
  double height = 0.0;
  diagram_layout::LayoutOptions options;
};

PartNodeSize finish_part_node(const LayoutPart& part, std::size_t child_count, std::size_t port_rows, bool has_ports,
                              const PartNodeFigures& figures) {
  const bool synthetic_package = part.synthetic_package;
  const bool container = part.synthetic_container || child_count >= 1;
  const std::string measured = container ? item_kind_title(part.kind, part.label) : part.label;
  const double text_width = 6.8 * common::utf16_length(measured);
  const double type_width = 5.4 * (common::utf16_length(part.part_type) + 2.0);
  const double extra = part.disclosure ? 48.0 : 0.0;
  const double minimum = container ? 220.0 : 132.0;
  const double width = std::ceil(std::fmax(std::fmax(text_width, type_width) + 28.0 + extra, minimum));
  double height = 0.0;
  double top_inset = figures.top_padding;
  if (container) {
    if (child_count == 0 || synthetic_package) {
      height = 72.0 + figures.header_height;
    } else {
      height = std::fmax(std::fmin(14.0 * static_cast<double>(child_count) + 58.0, 132.0), 72.0) + figures.header_height;
    }
  } else {
    double base = part.typed ? 50.0 : 38.0;
    const std::size_t named = part.named_children;
    if (named >= 1) base += 12.0 * static_cast<double>(std::min<std::size_t>(named, 8)) + 10.0;
    const double port_height = has_ports ? 16.0 * static_cast<double>(port_rows) + 12.0 : 0.0;
    height = std::fmin(std::fmax(port_height + base + (part.closed ? 14.0 : 0.0) + 8.0, 56.0), 340.0);
    top_inset = part.part_type.empty() ? 38.0 : 50.0;
  }
  diagram_layout::LayoutOptions options;
  const auto option = [&](const char* key, std::string value) { options.append(key, std::move(value)); };
  option("rer.areruvu.dur.portConstraints", "FIXED_ORDER");
  option("rer.areruvu.dur.portAlignment.default", "CENTER");
  option("rer.areruvu.dur.portLabels.placement", "OUTSIDE");
  option("rer.areruvu.dur.spacing.labelPortHorizontal", "6");
  option("rer.areruvu.dur.spacing.labelPortVertical", "4");
  option("rer.areruvu.dur.spacing.portsSurrounding", "[top=" + option_number_text(top_inset) + ",left=0,bottom=6,right=0]");
  option("rer.areruvu.dur.nodeSize.constraints", "PORTS PORT_LABELS MINIMUM_SIZE");
  option("rer.areruvu.dur.nodeSize.minimum", "(" + option_number_text(width) + "," + option_number_text(height) + ")");
  if (child_count >= 1) {
    option("dur.spacing.nodeNode", "36");
    option("dur.layered.spacing.nodeNodeBetweenLayers", option_number_text(figures.layer_spacing));
    option("dur.spacing.edgeNode", "24");
    option("dur.spacing.edgeEdge", "14");
    option("dur.padding", synthetic_package
                              ? "[top=" + option_number_text(figures.header_height + 12.0) + ",left=16,bottom=16,right=16]"
                              : "[top=" + option_number_text(figures.top_padding) + ",left=24,bottom=24,right=24]");
    option("dur.direction", synthetic_package ? "DOWN" : "RIGHT");
  }
  return PartNodeSize{width, height, std::move(options)};
}

}  // namespace

namespace {

// The engine reads graphs at most 127 JSON levels deep, and each level of
// parts costs two (the node and its "children") plus six below a node for
// its ports' labels: parts nested deeper than this are laid out side by
// side inside their ancestor at this depth.
constexpr std::size_t kDeepestNestedPart = 56;

// A part of the tree the engine lays out: its record, its id and the
// parts it holds, in order.
struct PartTreeNode {
  const LayoutPart* part;
  std::string id;
  std::vector<std::size_t> children;
};

LayoutGraph::Node add_part_node(LayoutGraph& graph, LayoutGraph::Node parent, const PartTreeNode& tree_node,
                                const PortSideContext& context,
                                std::unordered_map<std::string, std::string>& node_id_by_layout_id,
                                const PartNodeFigures& figures) {
  const LayoutPart& part = *tree_node.part;
  const PortSides sides = split_ports_by_side(context, part);
  std::string layout_id = context.layout_ids != nullptr ? std::string(context.layout_ids->node_layout_id(tree_node.id))
                                                        : sanitized_layout_id(tree_node.id);
  node_id_by_layout_id[layout_id] = tree_node.id;
  PartNodeSize size = finish_part_node(part, tree_node.children.size(), std::max(sides.west.size(), sides.east.size()),
                                       !part.ports.empty(), figures);
  const LayoutGraph::Node node = graph.add_node(parent, std::move(layout_id), size.width, size.height);
  graph.options(node) = std::move(size.options);
  for (std::size_t i = 0; i < sides.west.size(); ++i) {
    add_ibd_port(graph, node, part, *sides.west[i], "WEST", i, context.layout_ids);
  }
  for (std::size_t i = 0; i < sides.east.size(); ++i) {
    add_ibd_port(graph, node, part, *sides.east[i], "EAST", i, context.layout_ids);
  }
  return node;
}

}  // namespace

LayoutGraph::Node add_ibd_part_node(LayoutGraph& graph, LayoutGraph::Node parent, const LayoutPart& part,
                                    const PortSideContext& context,
                                    std::unordered_map<std::string, std::string>& node_id_by_layout_id,
                                    const PartNodeFigures& figures) {
  // The tree first, each part's children before the part is finished (a
  // part's size counts the children it keeps), then its nodes added owners
  // first.
  std::vector<PartTreeNode> tree;
  struct Frame {
    std::size_t at;
    const std::vector<const LayoutPart*>* children;
    std::size_t next = 0;
  };
  const auto children_of = [&](const std::string& id) -> const std::vector<const LayoutPart*>* {
    const auto found = context.part_children_by_container.find(id);
    return found == context.part_children_by_container.end() ? nullptr : &found->second;
  };
  const auto id_of = [](const LayoutPart& node) { return node.id; };
  std::unordered_set<std::string> on_path;
  std::vector<Frame> stack;
  const auto push = [&](const LayoutPart& next) {
    std::string id = id_of(next);
    on_path.insert(id);
    const auto* children = children_of(id);
    tree.push_back(PartTreeNode{&next, std::move(id), {}});
    stack.push_back(Frame{tree.size() - 1, children, 0});
  };
  // Below the deepest level: the whole subtree of `first`, in pre-order,
  // one childless node each (an id on the chain or met before is left out).
  const auto flatten = [&](const LayoutPart& first, std::size_t owner) {
    std::unordered_set<std::string> seen(on_path);
    std::vector<const LayoutPart*> pending{&first};
    while (!pending.empty()) {
      const LayoutPart& next = *pending.back();
      pending.pop_back();
      std::string id = id_of(next);
      if (!seen.insert(id).second) continue;
      if (const auto* children = children_of(id); children != nullptr) {
        for (std::size_t i = children->size(); i-- > 0;) pending.push_back((*children)[i]);
      }
      tree.push_back(PartTreeNode{&next, std::move(id), {}});
      tree[owner].children.push_back(tree.size() - 1);
    }
  };
  push(part);
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.children != nullptr && frame.next < frame.children->size()) {
      const LayoutPart& child = *(*frame.children)[frame.next++];
      // A part whose id is already on the chain would contain itself.
      if (on_path.count(id_of(child)) != 0) continue;
      if (stack.size() >= kDeepestNestedPart) {
        flatten(child, frame.at);
      } else {
        const std::size_t owner = frame.at;
        push(child);
        tree[owner].children.push_back(tree.size() - 1);
      }
      continue;
    }
    on_path.erase(tree[frame.at].id);
    stack.pop_back();
  }
  std::vector<std::pair<std::size_t, LayoutGraph::Node>> pending{{0, parent}};
  LayoutGraph::Node top = parent;
  while (!pending.empty()) {
    const auto [at, under] = pending.back();
    pending.pop_back();
    const LayoutGraph::Node node = add_part_node(graph, under, tree[at], context, node_id_by_layout_id, figures);
    if (at == 0) top = node;
    for (std::size_t i = tree[at].children.size(); i-- > 0;) pending.emplace_back(tree[at].children[i], node);
  }
  return top;
}

void assign_layer_partitions(LayoutGraph& graph, const std::vector<std::pair<std::string, std::string>>& pairs) {
  // Every node of the tree in pre-order, with its parent, depth and place
  // among its parent's children; every node and port id to the last node
  // (in pre-order) that carries it, as the per-level owner tables would
  // find it.
  struct TreeNode {
    LayoutGraph::Node node;
    std::size_t parent;
    std::size_t depth;
    std::size_t place;
  };
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::vector<TreeNode> tree;
  tree.reserve(graph.node_count());
  std::unordered_map<std::string, std::size_t> node_of_id;
  std::vector<std::pair<LayoutGraph::Node, std::size_t>> stack{{LayoutGraph::kRoot, kNone}};
  std::vector<std::size_t> places{0};
  while (!stack.empty()) {
    auto [node, parent] = stack.back();
    const std::size_t place = places.back();
    stack.pop_back();
    places.pop_back();
    const std::size_t index = tree.size();
    tree.push_back({node, parent, parent == kNone ? 0 : tree[parent].depth + 1, place});
    node_of_id[graph.node_id(node)] = index;
    for (const LayoutGraph::Port port : graph.ports(node)) node_of_id[graph.port_id(port)] = index;
    const std::vector<LayoutGraph::Node>& children = graph.children(node);
    for (std::size_t i = children.size(); i-- > 0;) {
      stack.emplace_back(children[i], index);
      places.push_back(i);
    }
  }
  // An edge links two children of the deepest level that holds both ends
  // under different children; it adds nothing anywhere else.
  std::unordered_map<std::size_t, std::vector<std::set<std::size_t>>> successors;
  for (const auto& [source, target] : pairs) {
    const auto s = node_of_id.find(source);
    const auto t = node_of_id.find(target);
    if (s == node_of_id.end() || t == node_of_id.end()) continue;
    std::size_t a = s->second;
    std::size_t b = t->second;
    if (a == 0 || b == 0) continue;  // the root itself is no child
    while (tree[a].depth > tree[b].depth) a = tree[a].parent;
    while (tree[b].depth > tree[a].depth) b = tree[b].parent;
    if (a == b) continue;  // one end at or inside the other's node
    while (tree[a].parent != tree[b].parent) {
      a = tree[a].parent;
      b = tree[b].parent;
    }
    const std::size_t level = tree[a].parent;
    auto& sets = successors[level];
    if (sets.empty()) sets.resize(graph.children(tree[level].node).size());
    sets[tree[a].place].insert(tree[b].place);
  }
  const std::vector<std::set<std::size_t>> no_successors;
  const auto write_option = [&graph](LayoutGraph::Node node, const char* key, std::string value) {
    graph.options(node).set(key, std::move(value));
  };
  for (std::size_t index = 0; index < tree.size(); ++index) {
    const std::vector<LayoutGraph::Node>& children = graph.children(tree[index].node);
    if (children.empty()) continue;
    const std::size_t b = children.size();
    const auto found = successors.find(index);
    const std::vector<std::set<std::size_t>>& sets = found != successors.end() ? found->second : no_successors;
    std::vector<std::size_t> layer(b, 0);
    if (!sets.empty()) {
      // Relaxation, at most b passes: cycles need the cap.
      for (std::size_t pass = 0; pass < b; ++pass) {
        bool changed = false;
        for (std::size_t j = 0; j < b; ++j) {
          for (const std::size_t t : sets[j]) {
            const std::size_t u = layer[j] + 1;
            if (layer[t] < u && u < b) {
              layer[t] = u;
              changed = true;
            }
          }
        }
        if (!changed) break;
      }
    }
    const std::size_t group = std::max<std::size_t>(3, static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(b)))));
    const std::size_t layers = 1 + *std::max_element(layer.begin(), layer.end());
    std::vector<std::vector<std::size_t>> by_layer(layers);
    for (std::size_t i = 0; i < b; ++i) by_layer[layer[i]].push_back(i);
    const bool crowded = std::any_of(by_layer.begin(), by_layer.end(), [&](const auto& members) { return members.size() > group; });
    if (!crowded) continue;
    std::vector<std::size_t> partition(b, 0);
    std::size_t next = 0;
    for (const auto& members : by_layer) {
      for (std::size_t start = 0; start < members.size(); start += group) {
        for (std::size_t k = start; k < std::min(members.size(), start + group); ++k) partition[members[k]] = next;
        ++next;
      }
    }
    for (std::size_t i = 0; i < b; ++i) write_option(children[i], "dur.partitioning.partition", std::to_string(partition[i]));
    write_option(tree[index].node, "dur.partitioning.activate", "true");
  }
}

}  // namespace velmar::diagram
