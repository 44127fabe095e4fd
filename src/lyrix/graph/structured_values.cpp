/*
 * Builds the debug texts of the structured property values and implements their lookups, copies
 * and comparisons. A family of `debug_of` overloads calls itself from stores down through lists,
 * pairs and optionals to ids and numbers, with `Record` joining the named fields. The two map
 * types keep their entries in insertion order, which their texts show and their comparisons
 * ignore. `CrossHierarchyMap` also relies on `slots` staying in step with `entries`.
 */
#include "velmar/lyrix/graph/structured_values.hpp"

#include <array>
#include <string_view>

namespace velmar::lyrix {
namespace {

// Debug texts of the field types.
std::string debug_of(bool value) { return value ? "true" : "false"; }
std::string debug_of(std::int32_t value) { return std::to_string(value); }
std::string debug_of(double value) { return debug_number_text(value); }
std::string debug_of(const KVector& value) { return kvector_text(value); }
template <typename Tag, typename Index>
std::string debug_of(ArenaId<Tag, Index> id) {
  return id.debug_text();
}
std::string debug_of(PortType value) {
  // Indexed by the enum's numeric value, so the names must stand in the order of the enumerators;
  // the two alignment overloads below work the same way.
  constexpr std::array<std::string_view, 3> names = {"UNDEFINED", "INPUT", "OUTPUT"};
  return std::string(names[static_cast<std::size_t>(value)]);
}
std::string debug_of(HorizontalLabelAlignment value) {
  constexpr std::array<std::string_view, 3> names = {"Left", "Center", "Right"};
  return std::string(names[static_cast<std::size_t>(value)]);
}
std::string debug_of(VerticalLabelAlignment value) {
  constexpr std::array<std::string_view, 3> names = {"Top", "Center", "Bottom"};
  return std::string(names[static_cast<std::size_t>(value)]);
}
// Declared ahead of the templates below, which call them for their elements. Lookup by argument
// type does not reach into an unnamed namespace, so an overload first declared after a template
// would not be found by it.
std::string debug_of(const DlkRectangle& value);
std::string debug_of(const BPInfo& value);
std::string debug_of(const CrossHierarchyEdge& value);
std::string debug_of(const LabelCell& value);
std::string debug_of(const EdgeInformation& value);
std::string debug_of(const SplineSegment& value);

// An id inside gives a text such as "Some(LNodeId(3))".
template <typename T>
std::string debug_of(const std::optional<T>& value) {
  return value ? "Some(" + debug_of(*value) + ")" : "None";
}

template <typename A, typename B>
std::string debug_of(const std::pair<A, B>& value) {
  return "(" + debug_of(value.first) + ", " + debug_of(value.second) + ")";
}

// Has to follow the pair overload, since lists of pairs such as the end-label cells are printed
// through it.
template <typename T>
std::string debug_of(const std::vector<T>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_of(list[i]);
  }
  return out + "]";
}

// "Name { a: 1, b: 2 }".
class Record {
 public:
  explicit Record(std::string_view name) : text_(name) { text_ += " { "; }
  // Returns the record itself so that calls can be chained on a temporary. The temporary lives
  // until the end of the full expression, and `done` hands back a separate string, so nothing
  // dangles.
  template <typename T>
  Record& field(std::string_view name, const T& value) {
    if (!first_) text_ += ", ";
    first_ = false;
    text_ += name;
    text_ += ": ";
    text_ += debug_of(value);
    return *this;
  }
  std::string done() { return text_ + " }"; }

 private:
  std::string text_;
  bool first_ = true;
};

std::string debug_of(const DlkRectangle& value) {
  return Record("DlkRectangle").field("x", value.x).field("y", value.y).field("width", value.width).field("height", value.height).done();
}

// `prev` and `next` print as ids; the linked records are not followed, so a chain of breaking
// points cannot make this recurse.
std::string debug_of(const BPInfo& value) {
  return Record("BPInfo")
      .field("start", value.start)
      .field("end", value.end)
      .field("node_start_edge", value.node_start_edge)
      .field("start_end_edge", value.start_end_edge)
      .field("original_edge", value.original_edge)
      .field("start_in_layer_dummy", value.start_in_layer_dummy)
      .field("start_in_layer_edge", value.start_in_layer_edge)
      .field("end_in_layer_dummy", value.end_in_layer_dummy)
      .field("end_in_layer_edge", value.end_in_layer_edge)
      .field("prev", value.prev)
      .field("next", value.next)
      .done();
}

std::string debug_of(const CrossHierarchyEdge& value) {
  return Record("CrossHierarchyEdge").field("edge", value.edge).field("graph", value.graph).field("port_type", value.port_type).done();
}

// The numbers come in two styles: `gap` and `rect` go through debug_number_text,
// `min_content_area_size` through number_text. Ten million reads "10000000.0" in the former and
// "10000000" in the latter.
std::string debug_of(const LabelCell& value) {
  return Record("LabelCell")
      .field("horizontal_layout_mode", value.horizontal_layout_mode)
      .field("horizontal_alignment", value.horizontal_alignment)
      .field("vertical_alignment", value.vertical_alignment)
      .field("gap", value.gap)
      .field("labels", value.labels)
      .field("min_content_area_size", value.min_content_area_size)
      .field("rect", value.rect)
      .done();
}

std::string debug_of(const EdgeInformation& value) {
  return Record("EdgeInformation")
      .field("start_y", value.start_y)
      .field("end_y", value.end_y)
      .field("normal_source_node", value.normal_source_node)
      .field("normal_target_node", value.normal_target_node)
      .field("inverted_left", value.inverted_left)
      .field("inverted_right", value.inverted_right)
      .done();
}

// The fields print in declaration order. `edge_information` becomes a list of pairs, each an edge
// id followed by its nested EdgeInformation record.
std::string debug_of(const SplineSegment& value) {
  return Record("SplineSegment")
      .field("handled", value.handled)
      .field("left_ports", value.left_ports)
      .field("right_ports", value.right_ports)
      .field("mark", value.mark)
      .field("inweight", value.inweight)
      .field("outweight", value.outweight)
      .field("rank", value.rank)
      .field("edges", value.edges)
      .field("is_straight", value.is_straight)
      .field("bounding_box", value.bounding_box)
      .field("is_west_of_initial_layer", value.is_west_of_initial_layer)
      .field("x_delta", value.x_delta)
      .field("source_port", value.source_port)
      .field("target_port", value.target_port)
      .field("initial_segment", value.initial_segment)
      .field("last_segment", value.last_segment)
      .field("source_node", value.source_node)
      .field("target_node", value.target_node)
      .field("inverse_order", value.inverse_order)
      .field("hyper_edge_top_y_pos", value.hyper_edge_top_y_pos)
      .field("hyper_edge_bottom_y_pos", value.hyper_edge_bottom_y_pos)
      .field("center_control_point_y", value.center_control_point_y)
      .field("edge_information", value.edge_information)
      .done();
}

// Indexed by the variant's `index()`, so this must keep the order of the alternatives in `Origin`.
constexpr std::array<std::string_view, 7> origin_names = {"Node", "Port", "Edge", "Label", "LEdge", "LNode", "LPort"};

}  // namespace

// The alternative's name wraps the id's own text: an LNodeId of 3 is alternative 5 and gives
// "LNode(LNodeId(3))".
std::string origin_text(const Origin& origin) {
  const std::string id = std::visit([](auto value) { return value.debug_text(); }, origin);
  return std::string(origin_names[origin.index()]) + "(" + id + ")";
}

std::string optional_origin_text(const std::optional<Origin>& origin) {
  return origin ? "Some(" + origin_text(*origin) + ")" : "None";
}

// Written out because the content size is compared through ValueTraits<KVector>. The doubles use
// plain ==, so 0.0 equals -0.0, and a cell whose gap is NaN is not equal even to itself.
bool operator==(const LabelCell& a, const LabelCell& b) {
  return a.horizontal_layout_mode == b.horizontal_layout_mode && a.horizontal_alignment == b.horizontal_alignment &&
         a.vertical_alignment == b.vertical_alignment && a.gap == b.gap && a.labels == b.labels &&
         ValueTraits<KVector>::equal(a.min_content_area_size, b.min_content_area_size) && a.rect == b.rect;
}

// A linear scan that returns a copy of the order, or nullopt for a node without entry.
std::optional<std::int32_t> TargetNodeModelOrder::find(LNodeId node) const {
  for (const auto& [key, order] : entries) {
    if (key == node) return order;
  }
  return std::nullopt;
}

// A known node keeps its place and only its order changes. This keeps one entry per node, which
// `equal_model_orders` depends on.
void TargetNodeModelOrder::set(LNodeId node, std::int32_t order) {
  for (auto& entry : entries) {
    if (entry.first == node) {
      entry.second = order;
      return;
    }
  }
  entries.emplace_back(node, order);
}

// The bounds test comes first because `slots` reaches only as far as the largest edge id added.
// The pointer leads into `entries`, so a later `add_segment` for a new edge may reallocate the
// vector and invalidate it.
const std::vector<CrossHierarchyEdge>* CrossHierarchyMap::find(LEdgeId edge) const {
  if (edge.value >= slots.size() || slots[edge.value] == 0) return nullptr;
  return &entries[slots[edge.value] - 1].second;
}

void CrossHierarchyMap::add_segment(LEdgeId edge, CrossHierarchyEdge segment) {
  // Adding edge 7 to an empty map grows `slots` to 8 zeros. The 1 is added in size_t, so a
  // narrower id type cannot wrap to 0.
  if (edge.value >= slots.size()) slots.resize(std::size_t{edge.value} + 1, 0);
  if (slots[edge.value] == 0) {
    entries.emplace_back(edge, std::vector<CrossHierarchyEdge>{});
    // Taken after the append, so the size is the new entry's index plus 1: the first entry stores
    // 1, and 0 stays free to mean "no entry".
    slots[edge.value] = static_cast<std::uint32_t>(entries.size());
  }
  entries[slots[edge.value] - 1].second.push_back(segment);
}

// Copying the vector copies the records, but the ids in them stay as they are and so name the same
// elements as before. The two clones below work alike.
BPInfoStore clone_bp_info_store(const BPInfoStore& store) { return BPInfoStore{store.infos}; }
SplineSegmentStore clone_spline_segment_store(const SplineSegmentStore& store) {
  return SplineSegmentStore{store.segments};
}
EndLabelCells clone_end_label_cells(const EndLabelCells& cells) { return EndLabelCells{cells.cells}; }

std::string debug_text_of(const BPInfoStore& value) { return Record("BPInfoStore").field("infos", value.infos).done(); }

std::string target_node_model_order_text(const TargetNodeModelOrder& value) {
  std::string out = "{";
  for (std::size_t i = 0; i < value.entries.size(); ++i) {
    if (i > 0) out += ", ";
    out += value.entries[i].first.debug_text() + ": " + std::to_string(value.entries[i].second);
  }
  return out + "}";
}

std::string debug_text_of(const TargetNodeModelOrder& value) {
  return "TargetNodeModelOrder(" + target_node_model_order_text(value) + ")";
}

// Follows the insertion order of the edges; `slots` is not printed.
std::string debug_text_of(const CrossHierarchyMap& value) {
  std::string out = "CrossHierarchyMap({";
  for (std::size_t i = 0; i < value.entries.size(); ++i) {
    if (i > 0) out += ", ";
    out += value.entries[i].first.debug_text() + ": " + debug_of(value.entries[i].second);
  }
  return out + "})";
}

std::string debug_text_of(const EndLabelCells& value) { return "EndLabelCells(" + debug_of(value.cells) + ")"; }

std::string debug_text_of(const SplineSegmentStore& value) {
  return Record("SplineSegmentStore").field("segments", value.segments).done();
}

// Entry order does not count: {3: 0, 5: 1} equals {5: 1, 3: 0}. With equal sizes and unique nodes,
// finding b's nodes in `a` is enough. A missing node yields nullopt, which differs from every
// order. Each lookup scans, so the cost grows with the square of the size.
bool equal_model_orders(const TargetNodeModelOrder& a, const TargetNodeModelOrder& b) {
  if (a.entries.size() != b.entries.size()) return false;
  for (const auto& [node, order] : b.entries) {
    if (a.find(node) != order) return false;
  }
  return true;
}

// The order of the edges does not count, but the order of the segments within an edge's list does.
// `slots` is left out because it records insertion positions, which may differ between equal maps.
bool equal_cross_hierarchy_maps(const CrossHierarchyMap& a, const CrossHierarchyMap& b) {
  if (a.entries.size() != b.entries.size()) return false;
  for (const auto& [edge, list] : b.entries) {
    const auto* mine = a.find(edge);
    if (mine == nullptr || *mine != list) return false;
  }
  return true;
}

}  // namespace velmar::lyrix
