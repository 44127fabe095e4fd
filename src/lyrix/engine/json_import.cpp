/*
 * Builds a DlkGraph from a parsed JSON object in two passes: nodes with their ports and labels,
 * then edges. The first pass fills two tables from identifier text to node and port and lists the
 * "edges" members, all held in one ImportContext. The second resolves edge ends through those
 * tables, so an edge may name a node that appears later in the input. Elements are scanned once
 * into a Members index, which the readers query by Key. Many optional members of the wrong kind
 * are skipped, while a bad node identifier, an edge without a known end or a refusing watcher
 * stops the import.
 */
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include "text_table.hpp"
#include "velmar/lyrix/engine/json_graph.hpp"
#include "velmar/lyrix/options/option_properties.hpp"

namespace velmar::lyrix {
namespace {

using common::JsonValue;
using Kind = JsonValue::Kind;
using Status = common::Result<void, std::string>;

// A number's text as the JSON writer spells it: integers in decimal,
// doubles by their shortest text (7.0).
std::string number_text(const JsonValue& value) {
  // The reference 7 and the reference "7" become the same text, so both find the element whose id
  // is "7". Callers check `is_number` first, which leaves only doubles for the default case.
  switch (value.kind()) {
    case Kind::Unsigned: return std::to_string(value.as_unsigned());
    case Kind::Signed: return std::to_string(value.as_signed());
    default: return common::shortest_double_text(value.as_double());
  }
}

// Takes null so that the result of a member lookup can be passed in directly: an absent member and
// one of the wrong kind then read alike.
bool is_object(const JsonValue* value) { return value != nullptr && value->kind() == Kind::Object; }
bool is_array(const JsonValue* value) { return value != nullptr && value->kind() == Kind::Array; }


// The members the import reads, by name.
enum class Key : std::uint8_t {
  id, x, y, width, height, text, layout_options, properties, individual_spacings, ports, labels, children, edges,
  sources, targets, source, target, source_port, target_port, source_point, target_point, bend_points, sections,
  start_point, end_point, incoming_shape, outgoing_shape, incoming_sections, outgoing_sections, count
};

// Switching on the length first leaves a handful of comparisons for a name. A new name needs its
// enumerator and a test under the case of its exact length: "sourcePort" has ten characters and
// belongs under 10. Under another case it would never match, and the member would read as absent.
std::optional<Key> key_of(std::string_view name) {
  const auto is = [name](std::string_view text) { return name == text; };
  switch (name.size()) {
    case 1:
      if (name[0] == 'x') return Key::x;
      if (name[0] == 'y') return Key::y;
      break;
    case 2:
      if (is("id")) return Key::id;
      break;
    case 4:
      if (is("text")) return Key::text;
      break;
    case 5:
      if (is("width")) return Key::width;
      if (is("ports")) return Key::ports;
      if (is("edges")) return Key::edges;
      break;
    case 6:
      if (is("height")) return Key::height;
      if (is("labels")) return Key::labels;
      if (is("source")) return Key::source;
      if (is("target")) return Key::target;
      break;
    case 7:
      if (is("sources")) return Key::sources;
      if (is("targets")) return Key::targets;
      break;
    case 8:
      if (is("children")) return Key::children;
      if (is("sections")) return Key::sections;
      if (is("endPoint")) return Key::end_point;
      break;
    case 10:
      if (is("properties")) return Key::properties;
      if (is("sourcePort")) return Key::source_port;
      if (is("targetPort")) return Key::target_port;
      if (is("bendPoints")) return Key::bend_points;
      if (is("startPoint")) return Key::start_point;
      break;
    case 11:
      if (is("sourcePoint")) return Key::source_point;
      if (is("targetPoint")) return Key::target_point;
      break;
    case 13:
      if (is("layoutOptions")) return Key::layout_options;
      if (is("incomingShape")) return Key::incoming_shape;
      if (is("outgoingShape")) return Key::outgoing_shape;
      break;
    case 16:
      if (is("incomingSections")) return Key::incoming_sections;
      if (is("outgoingSections")) return Key::outgoing_sections;
      break;
    case 18:
      if (is("individualSpacings")) return Key::individual_spacings;
      break;
    default: break;
  }
  return std::nullopt;
}

// An element's members the import reads, found in one pass over its
// members instead of one search per name. An object's keys are distinct,
// so the first member of a name is the one `JsonValue::find` answers.
class Members {
 public:
  // A value that is not an object leaves the slots null, so each lookup answers as if the member
  // were absent.
  explicit Members(const JsonValue& element) {
    if (element.kind() != Kind::Object) return;
    for (std::size_t i = 0; i < element.size(); ++i) {
      const std::optional<Key> key = key_of(element.key_at(i));
      if (!key) continue;
      const JsonValue*& slot = values_[static_cast<std::size_t>(*key)];
      if (slot == nullptr) slot = &element.at(i);
    }
  }

  // The member's value, or null when the element has none.
  const JsonValue* operator[](Key key) const { return values_[static_cast<std::size_t>(key)]; }

 private:
  // One slot per Key, null until filled. The pointers lead into the element's JSON, which must
  // outlive this index.
  std::array<const JsonValue*, static_cast<std::size_t>(Key::count)> values_{};
};

// The failure of an import that its watcher stopped.
constexpr std::string_view kStoppedText = "The import was stopped by its watcher.";

// Inserting an existing text replaces its value: references resolve to the
// element imported last.
template <typename Id>
using IdMap = std::unordered_map<std::string, Id>;

// The state both passes share. Service, graph and watcher are borrowed from the caller of the
// import and must outlive it.
struct ImportContext {
  const LayoutService& service;
  DlkGraph& graph;
  // Nodes and ports have separate tables, so a node and a port may carry the same text without
  // replacing each other. Two nodes with the same id both stay in the graph, but only the later
  // one can be found by that text.
  TextTable<NodeId> node_ids;
  TextTable<PortId> port_ids;
  // Null means nobody watches, and no stop is possible.
  JsonImportWatcher* watcher = nullptr;
  // The nodes whose elements hold an "edges" member, with that member, in
  // the order their edges are imported: the nodes' creation order.
  std::vector<std::pair<NodeId, const JsonValue*>> edge_lists;
};

}  // namespace

// Booleans, nulls, arrays and objects give no text. What that means is up to the caller: it fails
// an extended edge's end, but a primitive edge's port is then simply not used.
std::optional<std::string> read_json_reference_text(const JsonValue& value) {
  if (value.kind() == Kind::String) return value.as_string();
  if (value.is_number()) return number_text(value);
  return std::nullopt;
}

// Strings pass unchanged, the empty one included. Numbers must be whole and are respelled as
// integers: 7 and 7.0 both give "7", while 7.5 is refused.
common::Result<std::string, std::string> read_json_element_id(const JsonValue* id) {
  if (id == nullptr) return common::failure(std::string("Every element must have an id."));
  if (id->kind() == Kind::String) return id->as_string();
  if (id->is_number()) {
    const double value = id->as_double();
    double whole = 0.0;
    // `modf` returns the fractional part, so zero means a whole number: 7.0 gives 0.0 and 7.5
    // gives 0.5.
    if (std::modf(value, &whole) == 0.0) {
      std::int64_t integer = 0;
      // Clamping comes before the cast because converting a double outside the range of int64 is
      // undefined behaviour. The literal here rounds to 2^63, the first double above the range,
      // hence `>=`. So 1e19 gives "9223372036854775807" and -1e19 gives "-9223372036854775808".
      if (value >= 9223372036854775807.0) {
        integer = std::numeric_limits<std::int64_t>::max();
      } else if (value <= -9223372036854775808.0) {
        integer = std::numeric_limits<std::int64_t>::min();
      } else {
        integer = static_cast<std::int64_t>(value);
      }
      return std::to_string(integer);
    }
    return common::failure("Id must be a string or an integer: '" + number_text(*id) + "'.");
  }
  return common::failure("Id must be a string or an integer: '" + common::write_json_compact(*id) + "'.");
}

// `options` has to be an object, as its keys are read by position; the callers in this file check
// that. Keys the service does not know and values the option cannot parse are skipped without a
// failure, so one bad option does not cost the graph.
void import_json_layout_options(const LayoutService& service, PropertyMap& map, const JsonValue& options) {
  for (std::size_t i = 0; i < options.size(); ++i) {
    const options::LayoutOptionData* option = service.find_option(options.key_at(i));
    if (option == nullptr) continue;
    // Every JSON kind is turned into text first, so an option's parser deals with one form of
    // input.
    const std::string text = options::option_value_text(options.at(i));
    std::unique_ptr<PropertyValue> value = option->parse_value(text);
    if (!value) continue;
    // Stored under the option's own id, not under the key as written in the JSON.
    map.insert_boxed(option->id, std::move(value));
  }
}

namespace {

// "properties" counts only when "layoutOptions" is absent. An element with "layoutOptions": 5 and
// a filled "properties" object therefore gets no options at all.
void import_layout_options(const LayoutService& service, PropertyMap& map, const Members& element) {
  const JsonValue* options = element[Key::layout_options];
  if (options == nullptr) options = element[Key::properties];
  if (!is_object(options)) return;
  import_json_layout_options(service, map, *options);
}

bool is_number(const JsonValue* value) { return value != nullptr && value->is_number(); }

// Serves nodes, ports and labels. A coordinate or size that is absent or not a number leaves the
// field as the graph created it; zero and negative numbers are taken as given.
template <typename Shape>
void import_geometry(Shape& shape, const Members& element) {
  if (const JsonValue* x = element[Key::x]; is_number(x)) shape.x = x->as_double();
  if (const JsonValue* y = element[Key::y]; is_number(y)) shape.y = y->as_double();
  if (const JsonValue* w = element[Key::width]; is_number(w)) shape.width = w->as_double();
  if (const JsonValue* h = element[Key::height]; is_number(h)) shape.height = h->as_double();
}

// A point's coordinates; members other than "x" and "y" are not looked at.
KVector read_point(const JsonValue& point) {
  KVector out;
  const JsonValue* x = nullptr;
  const JsonValue* y = nullptr;
  // A plain scan, since building a Members index would clear 29 slots for each point. The null
  // tests let the first "x" and the first "y" win, as in Members.
  for (std::size_t i = 0; i < point.size(); ++i) {
    const std::string_view key = point.key_at(i);
    if (key.size() != 1) continue;
    if (key[0] == 'x' && x == nullptr) x = &point.at(i);
    if (key[0] == 'y' && y == nullptr) y = &point.at(i);
  }
  // Each coordinate stands alone: {"x": 3, "y": "4"} sets x to 3 and leaves y at the default of
  // KVector.
  if (is_number(x)) out.x = x->as_double();
  if (is_number(y)) out.y = y->as_double();
  return out;
}

// Entries that are not objects are dropped and the rest keep their order, so a list of a point, a
// 5 and another point gives two bends. An absent list gives an empty result.
std::vector<KVector> read_bend_points(const Members& element) {
  std::vector<KVector> points;
  const JsonValue* bends = element[Key::bend_points];
  if (!is_array(bends)) return points;
  for (std::size_t i = 0; i < bends->size(); ++i) {
    if (bends->at(i).kind() == Kind::Object) points.push_back(read_point(bends->at(i)));
  }
  return points;
}

// Shared by nodes, ports and edges, each passed as the owner. Labels enter neither id table, so no
// edge can refer to one.
void import_labels(ImportContext& context, LabelOwner owner, const Members& element) {
  const JsonValue* labels = element[Key::labels];
  if (!is_array(labels)) return;
  for (std::size_t i = 0; i < labels->size(); ++i) {
    if (labels->at(i).kind() != Kind::Object) continue;
    const Members label_json(labels->at(i));
    const JsonValue* text = label_json[Key::text];
    // A label without a usable text is still created, with an empty one.
    const LabelId label = context.graph.create_label(
        text != nullptr && text->kind() == Kind::String ? text->as_string() : std::string(), owner);
    // The reference is used only within this turn, before the next label is created.
    DlkLabel& record = context.graph.label(label);
    // Unlike nodes and ports, a label may lack an id, and a bad one is not a failure: 7.5 becomes
    // "7.5", and an id of another kind leaves the identifier untouched.
    if (const JsonValue* id = label_json[Key::id]) {
      if (id->kind() == Kind::String) {
        record.identifier = id->as_string();
      } else if (id->is_number()) {
        record.identifier = number_text(*id);
      }
    }
    import_layout_options(context.service, record.properties, label_json);
    import_geometry(record, label_json);
  }
}

// Nodes with their ports and labels, depth first: a child is created when
// its turn comes, after the whole subtree of the sibling before it. The
// walk keeps its own stack.
Status import_nodes(ImportContext& context, const JsonValue& root) {
  struct Pending {
    // Empty only for the root, which already exists in a new graph and is not created again.
    std::optional<NodeId> parent;
    const JsonValue* element;
  };
  std::vector<Pending> stack{{std::nullopt, &root}};
  while (!stack.empty()) {
    // Copied, because a reference to the top entry would dangle after the pop.
    const Pending pending = stack.back();
    stack.pop_back();
    // Asked before the child is created, so a refused child never enters the graph. The root has
    // no parent here and is not announced itself.
    if (pending.parent == DlkGraph::root() && context.watcher != nullptr &&
        !context.watcher->root_child(*pending.element)) {
      return std::string(kStoppedText);
    }
    const NodeId node = pending.parent ? context.graph.create_node(*pending.parent) : DlkGraph::root();
    const Members element(*pending.element);
    // The node already exists when its id turns out bad. That does no harm, since a failure
    // discards the whole graph.
    auto identifier = read_json_element_id(element[Key::id]);
    if (!identifier) return std::move(identifier).error();
    context.graph.node(node).identifier = *identifier;
    context.node_ids.insert_or_assign(*identifier, node);
    import_layout_options(context.service, context.graph.node(node).properties, element);
    // Starts from the spacings that the layout options may have set and adds to them, so it has to
    // follow `import_layout_options`. Run earlier, it would find nothing to start from.
    if (const JsonValue* spacings = element[Key::individual_spacings]; is_object(spacings)) {
      PropertyMap& options = context.graph.node(node).properties;
      IndividualSpacings value =
          options.get_if_set(option_property::spacing_individual).value_or(IndividualSpacings{});
      import_json_layout_options(context.service, value.properties, *spacings);
      options.set(option_property::spacing_individual, std::move(value));
    }
    import_geometry(context.graph.node(node), element);
    if (const JsonValue* ports = element[Key::ports]; is_array(ports)) {
      for (std::size_t i = 0; i < ports->size(); ++i) {
        if (ports->at(i).kind() != Kind::Object) continue;
        const Members port_json(ports->at(i));
        const PortId port = context.graph.create_port(node);
        auto port_identifier = read_json_element_id(port_json[Key::id]);
        if (!port_identifier) return std::move(port_identifier).error();
        context.graph.port(port).identifier = *port_identifier;
        // Registered during the node pass, so that by the time edges are read the ports of every
        // node can be found.
        context.port_ids.insert_or_assign(*port_identifier, port);
        import_layout_options(context.service, context.graph.port(port).properties, port_json);
        import_geometry(context.graph.port(port), port_json);
        import_labels(context, port, port_json);
      }
    }
    import_labels(context, node, element);
    // Only noted here: an edge may end at a node that has not been created yet. Whether the member
    // is an array is checked when the edges are imported.
    if (element[Key::edges] != nullptr) context.edge_lists.emplace_back(node, element[Key::edges]);
    if (const JsonValue* children = element[Key::children]; is_array(children)) {
      const bool watched = node == DlkGraph::root() && context.watcher != nullptr;
      // Pushed in reverse so that the first child is popped first. For children a and b, b is
      // pushed, then a; popping a puts its own children above b, so the whole subtree of a is
      // created before b.
      for (std::size_t i = children->size(); i-- > 0;) {
        if (children->at(i).kind() == Kind::Object) {
          stack.push_back(Pending{node, &children->at(i)});
        } else if (watched && !context.watcher->root_child(children->at(i))) {
          return std::string(kStoppedText);
        }
      }
    }
  }
  return {};
}

// Nodes are tried first: a text that names both a node and a port resolves to the node.
std::optional<EdgeEnd> find_shape(const ImportContext& context, const std::string& text) {
  if (const NodeId* node = context.node_ids.find(text)) return EdgeEnd(*node);
  if (const PortId* port = context.port_ids.find(text)) return EdgeEnd(*port);
  return std::nullopt;
}

// Attaches one end of a primitive edge. The node is required and must be known; the port only
// refines it. With source "n1" and sourcePort "p1", the end is p1 if n1 owns it, a failure if
// another node owns it, and n1 itself if no port is called "p1".
Status primitive_end(ImportContext& context, EdgeId edge, const Members& element, bool source) {
  const JsonValue* node_ref = element[source ? Key::source : Key::target];
  std::optional<std::string> node_text = node_ref != nullptr ? read_json_reference_text(*node_ref) : std::nullopt;
  const NodeId* node = node_text ? context.node_ids.find(*node_text) : nullptr;
  if (node == nullptr) {
    return std::string(source ? "An edge must have a source node." : "An edge must have a target node.");
  }
  EdgeEnd end = *node;
  if (const JsonValue* port_ref = element[source ? Key::source_port : Key::target_port]) {
    if (const auto port_text = read_json_reference_text(*port_ref)) {
      if (const PortId* port = context.port_ids.find(*port_text)) {
        // Port ids are looked up across the whole graph, so this test is what ties the port to the
        // named node.
        if (context.graph.port(*port).parent != *node) {
          return std::string(source ? "The source port of an edge must be a port of the edge's source node."
                                    : "The target port of an edge must be a port of the edge's target node.");
        }
        end = *port;
      }
    }
  }
  if (source) {
    context.graph.add_edge_source(edge, end);
  } else {
    context.graph.add_edge_target(edge, end);
  }
  return {};
}

// For edges written with a single "source" and "target". The edge is created first because its
// ends, section and labels all need its id.
Status import_primitive_edge(ImportContext& context, NodeId node, const Members& element) {
  const EdgeId edge = context.graph.create_edge(node);
  auto identifier = read_json_element_id(element[Key::id]);
  if (!identifier) return std::move(identifier).error();
  context.graph.edge(edge).identifier = *identifier;
  if (Status status = primitive_end(context, edge, element, true); !status) return status;
  if (Status status = primitive_end(context, edge, element, false); !status) return status;
  import_layout_options(context.service, context.graph.edge(edge).properties, element);
  const JsonValue* source_point = element[Key::source_point];
  const JsonValue* target_point = element[Key::target_point];
  // Any one of the three members brings a section into being, whatever its kind. An edge with just
  // "bendPoints": [] gets a section with default start and end points, and an edge with none of
  // them gets no section.
  if (source_point != nullptr || target_point != nullptr || element[Key::bend_points] != nullptr) {
    const EdgeSectionId section = context.graph.create_edge_section(edge);
    DlkEdgeSection& record = context.graph.section(section);
    if (is_object(source_point)) record.start_point = read_point(*source_point);
    if (is_object(target_point)) record.end_point = read_point(*target_point);
    record.bend_points = read_bend_points(element);
  }
  import_labels(context, edge, element);
  return {};
}

// For edges with "sources" and "targets" lists, whose entries may name nodes or ports directly.
// Unlike the port of a primitive edge, an entry that names nothing fails the import.
Status import_extended_edge(ImportContext& context, NodeId node, const Members& element) {
  const EdgeId edge = context.graph.create_edge(node);
  auto identifier = read_json_element_id(element[Key::id]);
  if (!identifier) return std::move(identifier).error();
  context.graph.edge(edge).identifier = *identifier;
  for (const bool source : {true, false}) {
    const JsonValue* ends = element[source ? Key::sources : Key::targets];
    if (!is_array(ends)) continue;
    for (std::size_t i = 0; i < ends->size(); ++i) {
      const auto text = read_json_reference_text(ends->at(i));
      if (!text) {
        return std::string(source ? "edge source id must be string or number"
                                  : "edge target id must be string or number");
      }
      const auto shape = find_shape(context, *text);
      if (!shape) return "Referenced shape does not exist: " + *text;
      if (source) {
        context.graph.add_edge_source(edge, *shape);
      } else {
        context.graph.add_edge_target(edge, *shape);
      }
    }
  }
  // Catches lists that are absent, empty or not arrays in one place, since the loop above passes
  // over all three. The code below may therefore rely on at least one end on each side.
  if (context.graph.edge(edge).sources.empty() || context.graph.edge(edge).targets.empty()) {
    return "An edge must have at least one source and one target (edge id: 'Some(\"" + *identifier + "\")').";
  }
  import_layout_options(context.service, context.graph.edge(edge).properties, element);

  if (const JsonValue* sections = element[Key::sections]; is_array(sections)) {
    // Local to this edge, so section ids need to be distinct only within one edge.
    IdMap<EdgeSectionId> section_ids;
    struct Pending {
      EdgeSectionId holder;
      std::string text;
    };
    // Links between sections wait here until all sections of the edge exist, because a section may
    // name one that comes later in the list.
    std::vector<Pending> incoming;
    std::vector<Pending> outgoing;
    for (std::size_t i = 0; i < sections->size(); ++i) {
      if (sections->at(i).kind() != Kind::Object) continue;
      const Members section_json(sections->at(i));
      const EdgeSectionId section = context.graph.create_edge_section(edge);
      auto section_identifier = read_json_element_id(section_json[Key::id]);
      if (!section_identifier) return std::move(section_identifier).error();
      context.graph.section(section).identifier = *section_identifier;
      section_ids.insert_or_assign(*section_identifier, section);
      const JsonValue* start = section_json[Key::start_point];
      // Here both points are required, whereas a primitive edge may leave them out.
      if (!is_object(start)) return std::string("All edge sections need a start point.");
      const JsonValue* end = section_json[Key::end_point];
      if (!is_object(end)) return std::string("All edge sections need an end point.");
      DlkEdgeSection& record = context.graph.section(section);
      record.start_point = read_point(*start);
      record.end_point = read_point(*end);
      record.bend_points = read_bend_points(section_json);
      for (const bool in : {true, false}) {
        const JsonValue* shape_ref = section_json[in ? Key::incoming_shape : Key::outgoing_shape];
        // Only a string counts as a shape reference; anything else leaves the shape unset. A
        // string that names nothing is a failure.
        if (shape_ref == nullptr || shape_ref->kind() != Kind::String) continue;
        const auto shape = find_shape(context, shape_ref->as_string());
        if (!shape) return "Referenced shape does not exist: " + shape_ref->as_string();
        if (in) {
          context.graph.section(section).incoming_shape = *shape;
        } else {
          context.graph.section(section).outgoing_shape = *shape;
        }
      }
      for (const bool in : {true, false}) {
        const JsonValue* refs = section_json[in ? Key::incoming_sections : Key::outgoing_sections];
        if (!is_array(refs)) continue;
        for (std::size_t r = 0; r < refs->size(); ++r) {
          auto text = read_json_reference_text(refs->at(r));
          if (!text) return std::string("section ref must be string or number");
          (in ? incoming : outgoing).push_back(Pending{section, std::move(*text)});
        }
      }
    }
    // Every section now has its id in `section_ids`. If s1 lists "s2" as outgoing, s2 is added to
    // the outgoing links of s1; s2 gains no incoming link from that and must state its own. Links
    // keep the order in which they were written.
    for (const bool in : {true, false}) {
      for (const Pending& pending : in ? incoming : outgoing) {
        const auto found = section_ids.find(pending.text);
        if (found == section_ids.end()) return "Referenced edge section does not exist: " + pending.text;
        auto& links = in ? context.graph.section(pending.holder).incoming_sections
                         : context.graph.section(pending.holder).outgoing_sections;
        links.push_back(found->second);
      }
    }
  }
  DlkEdge& record = context.graph.edge(edge);
  // With one source, one target and one section there is no doubt what the section joins: an edge
  // from a to b gets a as incoming and b as outgoing shape. If the input gave either shape, both
  // are left as they are.
  if (record.sources.size() == 1 && record.targets.size() == 1 && record.sections.size() == 1) {
    DlkEdgeSection& section = context.graph.section(record.sections.front());
    if (!section.incoming_shape && !section.outgoing_shape) {
      section.incoming_shape = record.sources.front();
      section.outgoing_shape = record.targets.front();
    }
  }
  import_labels(context, edge, element);
  return {};
}

// Files the edge under the node that best contains its ends; an edge whose
// ends are all the root stays in the root.
void settle_containment(DlkGraph& graph, EdgeId edge) {
  // Has to run after the ends are attached, because the container is found from them. Without an
  // answer the edge goes to the root.
  const NodeId container = graph.best_edge_container(edge).value_or(DlkGraph::root());
  DlkEdge& record = graph.edge(edge);
  if (record.containing_node == container) return;
  // The edge's `containing_node` and the node's `contained_edges` describe the same fact, so the
  // edge leaves the old list before it enters the new one.
  if (record.containing_node) {
    // The edge was just made, so it is last in its first node's list.
    std::vector<EdgeId>& list = graph.node(*record.containing_node).contained_edges;
    if (!list.empty() && list.back() == edge) {
      list.pop_back();
    } else {
      std::erase(list, edge);
    }
  }
  record.containing_node = container;
  graph.node(container).contained_edges.push_back(edge);
}

// Edges of each node in the nodes' creation order (depth first), as
// recorded by `import_nodes`.
Status import_edges(ImportContext& context) {
  for (const auto& [node, edges] : context.edge_lists) {
    if (!is_array(edges)) continue;
    const bool watched = node == DlkGraph::root() && context.watcher != nullptr;
    for (std::size_t i = 0; i < edges->size(); ++i) {
      // Every entry of the root's list is announced, even one that is not an object and is skipped
      // next. Edges listed under other nodes are not announced.
      if (watched && !context.watcher->root_edge(edges->at(i))) return std::string(kStoppedText);
      if (edges->at(i).kind() != Kind::Object) continue;
      const Members edge_json(edges->at(i));
      // The presence of either list decides, whatever its kind. An edge that has both "sources"
      // and "source" is read as extended, and its "source" is ignored.
      const bool extended = edge_json[Key::sources] != nullptr || edge_json[Key::targets] != nullptr;
      Status status = extended ? import_extended_edge(context, node, edge_json)
                               : import_primitive_edge(context, node, edge_json);
      if (!status) return status;
      // Each of the two import functions creates exactly one edge, so the newest edge in the graph
      // is the one just read.
      settle_containment(context.graph, EdgeId(static_cast<std::uint32_t>(context.graph.edge_count() - 1)));
    }
  }
  return {};
}

}  // namespace

// Failures return only a text; the partly filled graph is local and is dropped with it.
common::Result<DlkGraph, std::string> import_json_graph(const LayoutService& service, const JsonValue& root,
                                                        JsonImportWatcher* watcher) {
  if (root.kind() != Kind::Object) return common::failure(std::string("graph must be a JSON object"));
  DlkGraph graph;
  // The root's own children and edges: the whole graph when it is flat.
  const JsonValue* children = root.find("children");
  const JsonValue* edges = root.find("edges");
  const std::size_t child_count = is_array(children) ? children->size() : 0;
  // Sizes only save regrowth. Nodes and edges nested deeper are not counted here and make the
  // storage grow as needed.
  graph.reserve(1 + child_count, is_array(edges) ? edges->size() : 0, 0);
  // The node table has room for the root and its direct children. The tables are built in place,
  // as TextTable cannot be copied.
  ImportContext context{service, graph, TextTable<NodeId>(child_count + 1), TextTable<PortId>(), watcher, {}};
  // All nodes and ports must be registered before the first edge is read, or references to later
  // ones would fail.
  if (Status status = import_nodes(context, root); !status) return common::failure(std::move(status).error());
  if (Status status = import_edges(context); !status) return common::failure(std::move(status).error());
  return graph;
}

}  // namespace velmar::lyrix
