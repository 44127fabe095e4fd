#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "text_table.hpp"
#include "velmar/lyrix/engine/json_graph.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

using common::JsonValue;

JsonValue number(double value) { return std::isfinite(value) ? JsonValue::double_number(value) : JsonValue::null(); }

// The containers of the exported tree: the export knows most counts
// before it writes, and the whole tree is made in one arena, so it is
// built and freed without a heap block per container.
class TreeMaker {
 public:
  explicit TreeMaker(common::JsonArena* arena) : arena_(arena) {}

  JsonValue object_with_room(std::size_t count) const {
    if (arena_ != nullptr) return JsonValue::object(*arena_, count);
    JsonValue out = JsonValue::object();
    out.reserve(count);
    return out;
  }

  JsonValue array_with_room(std::size_t count) const {
    if (arena_ != nullptr) return JsonValue::array(*arena_, count);
    JsonValue out = JsonValue::array();
    out.reserve(count);
    return out;
  }

  JsonValue point(KVector value) const {
    JsonValue out = object_with_room(2);
    out.set("x", number(value.x));
    out.set("y", number(value.y));
    return out;
  }

  JsonValue points(const std::vector<KVector>& values) const {
    JsonValue out = array_with_room(values.size());
    for (const KVector& value : values) out.push_back(point(value));
    return out;
  }

 private:
  common::JsonArena* arena_;
};

// How many elements ahead the node and edge loops announce the ids they
// will ask for: enough to cover a memory access while the elements between
// are written.
constexpr std::size_t kIdLookahead = 8;

// Ids of one element kind. Each taken text remembers how many "_" were
// appended when it was last asked for as a base, so a base asked for again
// resumes there instead of rescanning its suffixes.
//
// A text made of the kind's prefix and a number below the element count
// ("s0", "s1", ...: every id the export makes up, and often the given ones)
// is kept in a list indexed by its number instead of the text table, so
// the run of made-up ids costs no hash and no table slot: a large graph's
// slots lie far apart in memory, and each lookup waited for it. Both
// together hold exactly the texts one table would, with the same counts.
class IdSpace {
 public:
  explicit IdSpace(char prefix, std::size_t expected)
      : prefix_(prefix), expected_(expected), numbered_limit_(std::min<std::size_t>(expected, kNumberedLimit)) {}

  std::string unique(const std::optional<std::string>& identifier) {
    if (!identifier) all_kept_ = false;
    const std::size_t number = identifier ? number_of(*identifier) : numbered(counter_);
    std::string base = identifier ? *identifier : prefix_ + std::to_string(counter_++);
    const auto [count, fresh] = try_emplace(base, number);
    if (fresh) return base;
    all_kept_ = false;
    // A text ending in "_" is never a numbered one.
    std::size_t suffix = count;
    std::string text = base;
    text.append(suffix, '_');
    do {
      text.push_back('_');
      ++suffix;
    } while (taken_ && taken_->contains(text));
    set_count(base, number, suffix);
    try_emplace(text, kNoNumber);
    return text;
  }

  // A hint that `unique` will soon be asked for the identifier.
  void prefetch(const std::optional<std::string>& identifier) const {
    if (identifier && taken_ && number_of(*identifier) == kNoNumber) taken_->prefetch(*identifier);
  }

  // Whether every id handed out so far is the identifier asked for.
  bool all_kept() const { return all_kept_; }

 private:
  // Numbers from here up go to the text table, so the list's entries stay
  // within 32 bits however large a graph is.
  static constexpr std::size_t kNumberedLimit = std::numeric_limits<std::uint32_t>::max();
  // A text that the list does not take.
  static constexpr std::size_t kNoNumber = std::numeric_limits<std::size_t>::max();

  std::size_t numbered(std::uint64_t number) const {
    return number < numbered_limit_ ? static_cast<std::size_t>(number) : kNoNumber;
  }

  // The number of a text that is the prefix and a number written without
  // leading zeros, below the list's limit; `kNoNumber` for any other text.
  std::size_t number_of(std::string_view text) const {
    // More than ten digits exceed every limit the list can have.
    if (text.size() < 2 || text.size() > 11 || text[0] != prefix_) return kNoNumber;
    if (text[1] == '0' && text.size() > 2) return kNoNumber;
    std::uint64_t value = 0;
    for (std::size_t i = 1; i < text.size(); ++i) {
      const unsigned digit = static_cast<unsigned char>(text[i]) - static_cast<unsigned>('0');
      if (digit > 9) return kNoNumber;
      value = value * 10 + digit;
    }
    return numbered(value);
  }

  // The text's count of "_" and whether it was taken just now (with a
  // count of 0); `number` is the text's, or `kNoNumber`.
  std::pair<std::size_t, bool> try_emplace(std::string_view text, std::size_t number) {
    if (number != kNoNumber) {
      // Made at the first numbered text, with room for every number below
      // the limit, so it never grows; an entry is its count plus one.
      if (numbered_.empty()) numbered_.assign(numbered_limit_, 0);
      std::uint32_t& entry = numbered_[number];
      if (entry != 0) return {entry - 1, false};
      entry = 1;
      return {0, true};
    }
    if (!taken_) taken_.emplace(expected_);
    const auto [entry, fresh] = taken_->try_emplace(text, 0);
    return {*entry, fresh};
  }

  // The base is taken.
  void set_count(std::string_view base, std::size_t number, std::size_t count) {
    if (number != kNoNumber) {
      numbered_[number] = static_cast<std::uint32_t>(count + 1);
    } else {
      *taken_->find(base) = count;
    }
  }

  char prefix_;
  bool all_kept_ = true;
  std::uint64_t counter_ = 0;
  std::size_t expected_;
  std::size_t numbered_limit_;
  std::vector<std::uint32_t> numbered_;
  // Made at the first text the list does not take.
  std::optional<TextTable<std::size_t>> taken_;
};

class Exporter {
 public:
  Exporter(const LayoutService& service, const DlkGraph& graph, common::JsonArena& arena)
      : service_(service),
        graph_(graph),
        make_(&arena),
        node_ids_(graph.node_count()),
        port_ids_(graph.port_count()),
        section_ids_(graph.section_count()) {}

  JsonValue run(JsonExportFacts* facts) {
    JsonValue root = write_nodes();
    write_edges(root);
    if (facts != nullptr) {
      facts->edges_on_root = !nested_edges_written_;
      facts->edge_ids_kept = edges_.all_kept();
    }
    return root;
  }

  // The ids `run` gives every node, port and edge, by their ids; none of
  // them is written.
  void ids_by_id(JsonExportFacts* facts, JsonExportIds& ids) {
    name_nodes();
    ids.edges.assign(graph_.edge_count(), std::string());
    std::vector<NodeId> stack{DlkGraph::root()};
    while (!stack.empty()) {
      const NodeId node = stack.back();
      stack.pop_back();
      const DlkNode& record = graph_.node(node);
      if (!record.contained_edges.empty() && node != DlkGraph::root()) nested_edges_written_ = true;
      for (const EdgeId id : record.contained_edges) ids.edges[id.value] = edges_.unique(graph_.edge(id).identifier);
      for (std::size_t i = record.children.size(); i-- > 0;) stack.push_back(record.children[i]);
    }
    if (facts != nullptr) {
      facts->edges_on_root = !nested_edges_written_;
      facts->edge_ids_kept = edges_.all_kept();
    }
    const auto taken = [](std::vector<std::optional<std::string>>& from, std::vector<std::string>& to) {
      to.clear();
      to.reserve(from.size());
      for (std::optional<std::string>& id : from) to.push_back(id ? std::move(*id) : std::string());
    };
    taken(node_ids_, ids.nodes);
    taken(port_ids_, ids.ports);
  }

 private:
  // The ids of every node and port in the order `write_nodes` gives them.
  void name_nodes() {
    std::vector<NodeId> stack{DlkGraph::root()};
    while (!stack.empty()) {
      const NodeId node = stack.back();
      stack.pop_back();
      const DlkNode& record = graph_.node(node);
      node_ids_[node.value] = nodes_.unique(record.identifier);
      for (const PortId port : record.ports) port_ids_[port.value] = ports_.unique(graph_.port(port).identifier);
      for (std::size_t i = record.children.size(); i-- > 0;) stack.push_back(record.children[i]);
    }
  }

  void geometry(JsonValue& out, double x, double y, double width, double height) {
    out.set("x", number(x));
    out.set("y", number(y));
    out.set("width", number(width));
    out.set("height", number(height));
  }

  // 1 when `layout_options` adds a member for the map.
  static std::size_t options_member(const PropertyMap& map) { return map.empty() ? 0 : 1; }

  // 1 when `node_tail` adds individual spacings.
  static std::size_t spacings_member(const DlkNode& record) {
    if (!record.properties.has(option_property::spacing_individual)) return 0;
    const auto spacings = record.properties.get_if_set(option_property::spacing_individual);
    return spacings && !spacings->properties.empty() ? 1 : 0;
  }

  // What the export knows of one property key: its text, and whether its
  // entries are written among an element's layout options.
  struct KnownKey {
    const std::string* text = nullptr;
    bool written = false;
  };

  // The same few keys recur on every element: each is looked up in the
  // key table and the option registry once per export.
  const KnownKey& known_key(const PropertyMap& map, std::size_t index) {
    const PropertyKey key = map.key_id_at(index);
    if (key.value >= known_keys_.size()) known_keys_.resize(key.value + 1);
    KnownKey& known = known_keys_[key.value];
    if (known.text == nullptr) {
      known.text = &map.key_at(index);
      known.written =
          *known.text != option_property::spacing_individual.id && service_.find_option(*known.text) != nullptr;
    }
    return known;
  }

  void layout_options(JsonValue& out, const PropertyMap& map) {
    if (map.empty()) return;
    JsonValue options = object_with_room(map.size());
    for (std::size_t i = 0; i < map.size(); ++i) {
      const KnownKey& key = known_key(map, i);
      if (!key.written) continue;
      options.set(*key.text, JsonValue::string(map.value_at(i).to_text()));
    }
    out.set("layoutOptions", std::move(options));
  }

  JsonValue label(LabelId id) {
    const DlkLabel& record = graph_.label(id);
    const bool named = record.identifier && !record.identifier->empty();
    JsonValue out = object_with_room(5 + (named ? 1 : 0) + options_member(record.properties));
    out.set("text", JsonValue::string(record.text));
    if (named) out.set("id", JsonValue::string(*record.identifier));
    layout_options(out, record.properties);
    geometry(out, record.x, record.y, record.width, record.height);
    return out;
  }

  JsonValue labels(const std::vector<LabelId>& ids) {
    JsonValue out = array_with_room(ids.size());
    for (const LabelId id : ids) out.push_back(label(id));
    return out;
  }

  JsonValue port(PortId id) {
    const DlkPort& record = graph_.port(id);
    JsonValue out = object_with_room(5 + (record.labels.empty() ? 0 : 1) + options_member(record.properties));
    port_ids_[id.value] = ports_.unique(record.identifier);
    out.set("id", JsonValue::string(*port_ids_[id.value]));
    if (!record.labels.empty()) out.set("labels", labels(record.labels));
    layout_options(out, record.properties);
    geometry(out, record.x, record.y, record.width, record.height);
    return out;
  }

  // The node's object without its children, which the caller appends.
  JsonValue node_head(NodeId id) {
    const DlkNode& record = graph_.node(id);
    // Id, labels, ports, children, options, spacings, the geometry and the
    // edges `write_edges` adds.
    JsonValue out = object_with_room(5 + (record.labels.empty() ? 0 : 1) + (record.ports.empty() ? 0 : 1) +
                                     (record.children.empty() ? 0 : 1) + options_member(record.properties) +
                                     spacings_member(record) + (record.contained_edges.empty() ? 0 : 1));
    node_ids_[id.value] = nodes_.unique(record.identifier);
    out.set("id", JsonValue::string(*node_ids_[id.value]));
    if (!record.labels.empty()) out.set("labels", labels(record.labels));
    if (!record.ports.empty()) {
      JsonValue ports = array_with_room(record.ports.size());
      for (const PortId port_id : record.ports) ports.push_back(port(port_id));
      out.set("ports", std::move(ports));
    }
    return out;
  }

  void node_tail(NodeId id, JsonValue& out) {
    const DlkNode& record = graph_.node(id);
    layout_options(out, record.properties);
    if (const auto spacings = record.properties.get_if_set(option_property::spacing_individual)) {
      const PropertyMap& map = spacings->properties;
      if (!map.empty()) {
        JsonValue members = object_with_room(map.size());
        for (std::size_t i = 0; i < map.size(); ++i) {
          if (service_.find_option(map.key_at(i)) == nullptr) continue;
          members.set(map.key_at(i), JsonValue::string(map.value_at(i).to_text()));
        }
        out.set("individualSpacings", std::move(members));
      }
    }
    geometry(out, record.x, record.y, record.width, record.height);
  }

  // Nodes depth first in writing order; the walk keeps its own stack. A
  // node's object is finished once all its children are.
  JsonValue write_nodes() {
    struct Frame {
      NodeId node;
      JsonValue object;
      JsonValue children;
      std::size_t next = 0;
    };
    // A leaf gets no children array.
    const auto children_of = [this](NodeId node) {
      const std::size_t count = graph_.node(node).children.size();
      return count == 0 ? JsonValue() : array_with_room(count);
    };
    std::vector<Frame> stack;
    stack.push_back(Frame{DlkGraph::root(), node_head(DlkGraph::root()), children_of(DlkGraph::root()), 0});
    while (true) {
      Frame& top = stack.back();
      const std::vector<NodeId>& children = graph_.node(top.node).children;
      if (top.next < children.size()) {
        if (top.next + kIdLookahead < children.size()) {
          nodes_.prefetch(graph_.node(children[top.next + kIdLookahead]).identifier);
        }
        const NodeId child = children[top.next++];
        JsonValue head = node_head(child);
        stack.push_back(Frame{child, std::move(head), children_of(child), 0});
        continue;
      }
      Frame done = std::move(top);
      stack.pop_back();
      if (!children.empty()) done.object.set("children", std::move(done.children));
      node_tail(done.node, done.object);
      if (stack.empty()) return std::move(done.object);
      stack.back().children.push_back(std::move(done.object));
    }
  }

  JsonValue end_ids(const EdgeEndList& ends) {
    JsonValue out = array_with_room(ends.size());
    for (const EdgeEnd& end : ends) out.push_back(JsonValue::string(end_id(end)));
    return out;
  }

  std::string end_id(const EdgeEnd& end) {
    if (const auto* node = std::get_if<NodeId>(&end)) return node_ids_.at(node->value).value_or(std::string());
    return port_ids_.at(std::get<PortId>(end).value).value_or(std::string());
  }

  JsonValue section_refs(const std::vector<EdgeSectionId>& ids) {
    JsonValue out = array_with_room(ids.size());
    for (const EdgeSectionId id : ids) {
      if (const auto& text = section_ids_.at(id)) out.push_back(JsonValue::string(*text));
    }
    return out;
  }

  JsonValue section(EdgeSectionId id) {
    const DlkEdgeSection& record = graph_.section(id);
    JsonValue out = object_with_room(3 + (record.bend_points.empty() ? 0 : 1) + (record.incoming_shape ? 1 : 0) +
                                     (record.outgoing_shape ? 1 : 0) + (record.incoming_sections.empty() ? 0 : 1) +
                                     (record.outgoing_sections.empty() ? 0 : 1) + options_member(record.properties));
    out.set("id", JsonValue::string(*section_ids_[id]));
    out.set("startPoint", point(record.start_point));
    out.set("endPoint", point(record.end_point));
    if (!record.bend_points.empty()) out.set("bendPoints", points_to_json(record.bend_points));
    if (record.incoming_shape) out.set("incomingShape", JsonValue::string(end_id(*record.incoming_shape)));
    if (record.outgoing_shape) out.set("outgoingShape", JsonValue::string(end_id(*record.outgoing_shape)));
    if (!record.incoming_sections.empty()) out.set("incomingSections", section_refs(record.incoming_sections));
    if (!record.outgoing_sections.empty()) out.set("outgoingSections", section_refs(record.outgoing_sections));
    layout_options(out, record.properties);
    return out;
  }

  JsonValue edge(EdgeId id) {
    const DlkEdge& record = graph_.edge(id);
    const auto junctions = record.properties.get_if_set(option_property::junction_points);
    const bool junction_member = junctions && !junctions->points.empty();
    JsonValue out = object_with_room(3 + (record.labels.empty() ? 0 : 1) + (record.sections.empty() ? 0 : 1) +
                                     (junction_member ? 1 : 0) + options_member(record.properties));
    out.set("id", JsonValue::string(edges_.unique(record.identifier)));
    out.set("sources", end_ids(record.sources));
    out.set("targets", end_ids(record.targets));
    if (!record.labels.empty()) out.set("labels", labels(record.labels));
    // Every section of the edge has its id before any is written, so
    // references between them resolve whatever their order.
    for (const EdgeSectionId section_id : record.sections) {
      section_ids_[section_id] = sections_.unique(graph_.section(section_id).identifier);
    }
    if (!record.sections.empty()) {
      JsonValue sections = array_with_room(record.sections.size());
      for (const EdgeSectionId section_id : record.sections) sections.push_back(section(section_id));
      out.set("sections", std::move(sections));
    }
    if (junction_member) out.set("junctionPoints", points_to_json(junctions->points));
    layout_options(out, record.properties);
    return out;
  }

  // Edges of each node, depth first, paired with the written objects.
  void write_edges(JsonValue& root) {
    std::vector<std::pair<NodeId, JsonValue*>> stack{{DlkGraph::root(), &root}};
    while (!stack.empty()) {
      const auto [node, object] = stack.back();
      stack.pop_back();
      const DlkNode& record = graph_.node(node);
      if (!record.contained_edges.empty()) {
        if (node != DlkGraph::root()) nested_edges_written_ = true;
        const std::vector<EdgeId>& contained = record.contained_edges;
        JsonValue edges = array_with_room(contained.size());
        for (std::size_t i = 0; i < contained.size(); ++i) {
          if (i + kIdLookahead < contained.size()) {
            edges_.prefetch(graph_.edge(contained[i + kIdLookahead]).identifier);
          }
          edges.push_back(edge(contained[i]));
        }
        object->set("edges", std::move(edges));
      }
      if (record.children.empty()) continue;
      JsonValue* children = nullptr;
      for (std::size_t i = 0; i < object->size(); ++i) {
        if (object->key_at(i) == "children") children = &object->at(i);
      }
      if (children == nullptr) continue;
      const std::size_t count = std::min(children->size(), record.children.size());
      for (std::size_t i = count; i-- > 0;) stack.emplace_back(record.children[i], &children->at(i));
    }
  }

  // The tree maker's containers under the names the writers use.
  JsonValue object_with_room(std::size_t count) const { return make_.object_with_room(count); }
  JsonValue array_with_room(std::size_t count) const { return make_.array_with_room(count); }
  JsonValue point(KVector value) const { return make_.point(value); }
  JsonValue points_to_json(const std::vector<KVector>& values) const { return make_.points(values); }

  const LayoutService& service_;
  const DlkGraph& graph_;
  TreeMaker make_;
  std::vector<std::optional<std::string>> node_ids_;
  std::vector<std::optional<std::string>> port_ids_;
  std::vector<std::optional<std::string>> section_ids_;
  IdSpace nodes_{'n', graph_.node_count()};
  IdSpace ports_{'p', graph_.port_count()};
  IdSpace edges_{'e', graph_.edge_count()};
  IdSpace sections_{'s', graph_.section_count()};
  std::vector<KnownKey> known_keys_;
  bool nested_edges_written_ = false;
};

}  // namespace

JsonValue points_to_json(const std::vector<KVector>& points) { return TreeMaker(nullptr).points(points); }

JsonValue export_json_graph(const LayoutService& service, const DlkGraph& graph, JsonExportFacts* facts) {
  common::JsonArena arena;
  return Exporter(service, graph, arena).run(facts);
}

JsonExportIds export_json_ids(const LayoutService& service, const DlkGraph& graph, JsonExportFacts* facts) {
  common::JsonArena arena;
  JsonExportIds ids;
  Exporter(service, graph, arena).ids_by_id(facts, ids);
  return ids;
}

}  // namespace velmar::lyrix
