/*
 * Flattens a prepared diagram view into a `BehaviorView` with plain texts, flags and pins, and
 * writes that view back as JSON. There are three sources: typed records, a prepared view with
 * attribute maps, and JSON. The last two share the readers that look attributes up by key, while
 * records are moved over field by field, unless they carry view data and go through JSON. Building
 * a view ends with reading the direction and projection flag from its meta, so meta has to be in
 * place by then. The writer uses keys the JSON reader understands and leaves out empty attributes.
 */
#include "velmar/diagram/view/behavior_view.hpp"

#include <algorithm>
#include <array>
#include <type_traits>
#include <utility>
#include <variant>

#include "velmar/common/json_display.hpp"
#include "velmar/common/unicode_case.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/diagram/view/draw_input.hpp"
#include "velmar/diagram/view/prepared_view.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

std::string trimmed(std::string_view text) { return std::string(common::trim_unicode_white_space(text)); }

// One attribute of a node or edge: a member of its JSON "attributes"
// object, or of the attribute map it was read into.
struct AttributeLookup {
  // The map wins if both pointers are set. With neither, nothing is found, and `flow_kind_of` is
  // called that way to get the default for a kind. The pointers refer to data owned elsewhere, so
  // a lookup must not outlive its source.
  const JsonValue* object = nullptr;
  const AttributeMap* map = nullptr;
  [[nodiscard]] const JsonValue* find(std::string_view key) const {
    if (map != nullptr) return map->find(key);
    return object != nullptr ? object->find(key) : nullptr;
  }
  [[nodiscard]] std::string text(std::string_view key) const { return stringify_optional_json_value_or(find(key), ""); }
  [[nodiscard]] std::string trimmed_text(std::string_view key) const { return trimmed(text(key)); }
  [[nodiscard]] bool flag(std::string_view key) const { return is_json_true(find(key)); }
  // The first of two keys whose text is not empty.
  [[nodiscard]] std::string first_text(std::string_view key, std::string_view fallback) const {
    // White space alone counts as text here, so it keeps the fallback from being read.
    std::string out = text(key);
    return out.empty() ? text(fallback) : out;
  }
};

std::string compact_text(const JsonValue& value) { return common::write_json_compact(value); }

// The first non-empty display text of an entry's "name" and "label", else
// the entry's own.
std::string first_nonempty_text(const JsonValue& entry) {
  // An empty "name" does not end the search, unlike in `pin_entry_display_text`, where the first
  // key present wins: {"name": "", "label": "out"} gives "out" here and an empty text there.
  for (const char* key : {"name", "label"}) {
    const JsonValue* value = entry.find(key);
    if (value == nullptr) continue;
    std::string text = stringify_json_value_or(*value, "");
    if (!text.empty()) return text;
  }
  return stringify_json_value_or(entry, "");
}

// A parameter's id: the display text of a text, boolean or number "id".
std::string parameter_id(const JsonValue& entry) {
  const JsonValue* id = entry.kind() == JsonValue::Kind::Object ? entry.find("id") : nullptr;
  if (id == nullptr) return {};
  const JsonValue::Kind kind = id->kind();
  if (kind != JsonValue::Kind::String && kind != JsonValue::Kind::Bool && !id->is_number()) return {};
  return stringify_json_value_or(*id, "");
}

// Accepts a null pointer, so the result of a `find` can be passed straight in; missing, empty and
// non-list values all come back as null.
const JsonValue* non_empty_list(const JsonValue* value) {
  return value != nullptr && value->kind() == JsonValue::Kind::Array && value->size() > 0 ? value : nullptr;
}

std::size_t list_length(const JsonValue* value) {
  return value != nullptr && value->kind() == JsonValue::Kind::Array ? value->size() : 0;
}

// The pins of the primary list when it is a non-empty list, else of the
// fallback when that is one.
std::vector<BehaviorPin> read_pins(const AttributeLookup& attributes, std::string_view primary,
                                   std::string_view fallback) {
  // An empty primary list counts as missing: "inputs": [] beside two "inputParameters" gives two
  // pins. The lists are not merged, so when both are filled the primary alone is read.
  const JsonValue* list = non_empty_list(attributes.find(primary));
  if (list == nullptr) list = non_empty_list(attributes.find(fallback));
  std::vector<BehaviorPin> pins;
  if (list == nullptr) return pins;
  pins.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    const JsonValue& entry = list->at(i);
    // A pin has two texts, `label` from the first key present and `measured` from the first text
    // that is not empty. The direction stays unset unless the entry holds a string, so an absent
    // direction differs from an empty one.
    BehaviorPin pin{parameter_id(entry), pin_entry_display_text(entry), first_nonempty_text(entry), std::nullopt};
    if (const JsonValue* direction = entry.kind() == JsonValue::Kind::Object ? entry.find("direction") : nullptr;
        direction != nullptr && direction->kind() == JsonValue::Kind::String) {
      pin.direction = direction->as_string();
    }
    pins.push_back(std::move(pin));
  }
  return pins;
}

// Gives one name per region, in order, with an empty string where none can be read, so positions
// still match the list. ["A", {"label": "B"}, {"name": 3}, 7] becomes "A", "B", "" and "7".
std::vector<std::string> region_names(const JsonValue& regions) {
  std::vector<std::string> names;
  for (std::size_t i = 0; i < regions.size(); ++i) {
    const JsonValue& region = regions.at(i);
    if (region.kind() == JsonValue::Kind::String) {
      names.push_back(region.as_string());
    } else if (region.kind() == JsonValue::Kind::Object) {
      const JsonValue* name = region.find("name");
      const JsonValue* label = region.find("label");
      // A "name" that is present decides, even when it is not a string; "label" is used when
      // "name" is absent.
      if (name != nullptr) {
        names.push_back(name->kind() == JsonValue::Kind::String ? name->as_string() : std::string());
      } else if (label != nullptr && label->kind() == JsonValue::Kind::String) {
        names.push_back(label->as_string());
      } else {
        names.emplace_back();
      }
    } else {
      names.push_back(compact_text(region));
    }
  }
  return names;
}

// "stateType", else "kind", else the node's kind, lower-cased; "action"
// when all are empty.
std::string flow_kind_of(const AttributeLookup& attributes, const std::string& kind) {
  // For the kind "State", a "stateType" of " Initial " gives "initial", and no attributes at all
  // give "state". The node's own kind is not trimmed.
  std::string text = attributes.trimmed_text("stateType");
  if (text.empty()) text = attributes.trimmed_text("kind");
  if (text.empty()) text = kind;
  text = common::unicode_lower(text);
  if (text.empty()) return kind.empty() ? "action" : common::unicode_lower(kind);
  return text;
}

// `node.kind` must be set before the call, since the flow kind falls back on it.
void read_node_fields(BehaviorNode& node, const AttributeLookup& attributes) {
  node.container_id = attributes.text("containerId");
  node.entry = attributes.first_text("entry", "entryAction");
  node.do_action = attributes.first_text("do", "doAction");
  node.exit = attributes.first_text("exit", "exitAction");
  node.state_definition = attributes.flag("stateDefinition");
  const JsonValue* regions = attributes.find("regions");
  // "children" is read when the key "regions" is absent, not when its value is unusable. A list,
  // even an empty one, sets `node.regions`; otherwise it stays unset, and `node_json` keeps the
  // two cases apart.
  if (regions == nullptr) regions = attributes.find("children");
  if (regions != nullptr && regions->kind() == JsonValue::Kind::Array) node.regions = region_names(*regions);
  node.inputs = read_pins(attributes, "inputs", "inputParameters");
  node.outputs = read_pins(attributes, "outputs", "outputParameters");
  // Takes the longest of the four lists, whichever of them `read_pins` chose, and not their sum: 2
  // inputs and 3 outputs give 3.
  for (const char* key : {"inputs", "inputParameters", "outputs", "outputParameters"}) {
    node.parameter_count = std::max(node.parameter_count, list_length(attributes.find(key)));
  }
  node.pins_top_and_bottom = attributes.flag("pinsTopAndBottom");
  // Accepts a list of exactly two numbers, width then height; otherwise the size stays unset
  // rather than half filled.
  if (const JsonValue* size = attributes.find("layoutSize"); size != nullptr && size->kind() == JsonValue::Kind::Array &&
                                                             size->size() == 2 && size->at(0).is_number() &&
                                                             size->at(1).is_number()) {
    node.layout_size = NodeSize{size->at(0).as_double(), size->at(1).as_double()};
  }
  node.swim_lane = attributes.trimmed_text("swimLane");
  node.notation_role = attributes.trimmed_text("notationRole");
  node.flow_kind = flow_kind_of(attributes, node.kind);
  std::string action_type = attributes.trimmed_text("actionType");
  if (action_type.empty()) action_type = attributes.trimmed_text("type");
  // A substring test, so "PerformAction" counts as well as "perform".
  node.perform_type = common::unicode_lower(action_type).find("perform") != std::string::npos;
}

// An edge's flags and texts by the attribute each is read from and
// written as; texts trimmed but the parameter ends.
struct EdgeFlag {
  std::string_view key;
  bool BehaviorEdge::*field;
};
// Reading and writing both loop over this table and the next, so a new row covers both directions.
// `edge_of` sets its fields by hand and does not see new rows.
constexpr EdgeFlag kEdgeFlags[] = {{"selfLoop", &BehaviorEdge::self_loop},
                                   {"succession", &BehaviorEdge::succession},
                                   {"streamingFlow", &BehaviorEdge::streaming_flow},
                                   {"conditional", &BehaviorEdge::conditional}};
struct EdgeText {
  std::string_view key;
  std::string BehaviorEdge::*field;
  bool trimmed;
};
// `trimmed` affects reading; `edge_json` writes the field as it stands.
constexpr EdgeText kEdgeTexts[] = {
    {"guard", &BehaviorEdge::guard, true},
    {"effect", &BehaviorEdge::effect, true},
    {"accept", &BehaviorEdge::accept, true},
    {"send", &BehaviorEdge::send, true},
    {"trigger", &BehaviorEdge::trigger, true},
    {"transitionName", &BehaviorEdge::transition_name, true},
    {"semanticId", &BehaviorEdge::semantic_id, true},
    {"flowKind", &BehaviorEdge::flow_kind, true},
    {"condition", &BehaviorEdge::condition, true},
    {"sourceParameter", &BehaviorEdge::source_parameter, false},
    {"targetParameter", &BehaviorEdge::target_parameter, false},
};

void read_edge_fields(BehaviorEdge& edge, const AttributeLookup& attributes) {
  for (const EdgeFlag& flag : kEdgeFlags) edge.*flag.field = attributes.flag(flag.key);
  for (const EdgeText& text : kEdgeTexts) {
    edge.*text.field = text.trimmed ? attributes.trimmed_text(text.key) : attributes.text(text.key);
  }
}

void read_meta(BehaviorView& view) {
  // Without an object in `view.meta`, both fields keep their defaults. A direction that is not a
  // string is ignored.
  if (view.meta.kind() != JsonValue::Kind::Object) return;
  if (const JsonValue* direction = view.meta.find("layoutDirection");
      direction != nullptr && direction->kind() == JsonValue::Kind::String) {
    view.layout_direction = direction->as_string();
  }
  view.typed_projection = json_member_is_true(view.meta, "typedProjection");
}

std::string view_text(const JsonValue& object, std::string_view key) { return json_member_text(object, key); }

std::string trimmed_optional(const std::optional<std::string>& text) { return text ? trimmed(*text) : std::string(); }

// The attributes are already typed here, so no keys are looked up. Fields a record type does not
// supply, such as regions, layout size and swim lane, keep their defaults. For an attribute type
// not named below, the id, label, kind, title and flow kind are set and nothing else.
BehaviorNode node_of(PreparedNodeRecord&& record) {
  BehaviorNode node;
  node.id = std::move(record.id);
  node.label = std::move(record.label);
  node.kind = std::move(record.kind);
  node.title = node.label;
  std::visit(
      [&node](auto& attributes) {
        using Attributes = std::decay_t<decltype(attributes)>;
        if constexpr (std::is_same_v<Attributes, StateNodeAttributes>) {
          node.container_id = attributes.container_id.value_or(std::string());
          node.entry = attributes.entry.value_or(std::string());
          node.do_action = attributes.do_action.value_or(std::string());
          node.exit = attributes.exit.value_or(std::string());
          node.state_definition = attributes.state_definition;
        } else if constexpr (std::is_same_v<Attributes, ActionNodeAttributes>) {
          node.container_id = attributes.container_id.value_or(std::string());
          // The role's number is the index into the table of texts, so the enum and the table must
          // keep the same order.
          node.notation_role = std::string(notation_role_texts()[static_cast<std::size_t>(attributes.notation_role)]);
          for (auto [list, pins] : {std::pair{&attributes.inputs, &node.inputs}, std::pair{&attributes.outputs, &node.outputs}}) {
            pins->reserve(list->size());
            for (ActionParameter& parameter : *list) {
              // Copied before the name is moved into the pin. Both texts are equal on this path,
              // so `pins_json` writes no separate "label".
              std::string measured = parameter.name;
              pins->push_back({std::move(parameter.id), std::move(parameter.name), std::move(measured),
                               std::move(parameter.direction)});
            }
          }
          node.parameter_count = std::max(node.inputs.size(), node.outputs.size());
        } else if constexpr (std::is_same_v<Attributes, GeneralNodeAttributes>) {
          node.notation_role = std::string(notation_role_texts()[static_cast<std::size_t>(attributes.notation_role)]);
        } else if constexpr (std::is_same_v<Attributes, PartNodeAttributes>) {
          node.container_id = attributes.container_id.value_or(std::string());
          node.notation_role = std::string(notation_role_texts()[static_cast<std::size_t>(attributes.notation_role)]);
        }
      },
      record.attributes);
  // With an empty lookup this is the lower-cased kind, or "action" if there is none. `node_json`
  // compares with the same default, so it writes no "stateType" for these nodes.
  node.flow_kind = flow_kind_of(AttributeLookup{}, node.kind);
  return node;
}

BehaviorEdge edge_of(PreparedEdgeRecord&& record) {
  BehaviorEdge edge;
  edge.id = std::move(record.id);
  edge.source = std::move(record.source);
  edge.target = std::move(record.target);
  edge.label = std::move(record.label);
  edge.edge_kind = std::move(record.edge_kind);
  // A variant holds one alternative, so at most one branch runs; an edge with other attributes
  // keeps its id, ends, label and edge kind.
  if (auto* transition = std::get_if<TransitionAttributes>(&record.attributes)) {
    edge.self_loop = transition->self_loop;
    edge.guard = trimmed(transition->guard);
    edge.effect = trimmed(transition->effect);
    edge.trigger = trimmed(transition->trigger);
    edge.transition_name = trimmed_optional(transition->transition_name);
  } else if (auto* flow = std::get_if<ActionFlowEdgeAttributes>(&record.attributes)) {
    edge.succession = flow->succession;
    // The record has one flag where the view has two, so a flow that is not a succession counts as
    // streaming. When read by key, the two flags are independent.
    edge.streaming_flow = !flow->succession;
    edge.source_parameter = flow->source_parameter.value_or(std::string());
    edge.target_parameter = flow->target_parameter.value_or(std::string());
  }
  return edge;
}

}  // namespace

// The first key present decides, even if its text is empty; a value that is not a string is shown
// as compact JSON, so {"name": 3} gives "3". An object with neither key gives an empty text, and
// other values give their own compact JSON.
std::string pin_entry_display_text(const JsonValue& entry) {
  if (entry.kind() == JsonValue::Kind::String) return entry.as_string();
  if (entry.kind() == JsonValue::Kind::Object) {
    for (const char* key : {"name", "label"}) {
      const JsonValue* value = entry.find(key);
      if (value == nullptr) continue;
      return value->kind() == JsonValue::Kind::String ? value->as_string() : compact_text(*value);
    }
    return {};
  }
  return compact_text(entry);
}

BehaviorView behavior_view_of(PreparedViewRecord&& record) {
  // A record with view data is turned into JSON first and its attributes are then read by key. The
  // typed route below is for records without it.
  if (record.view_data) return behavior_view_of_json(prepared_view_json(std::move(record)));
  BehaviorView view;
  view.title = std::move(record.title);
  view.view = std::string(diagram_view_kind_text(record.kind));
  view.nodes.reserve(record.nodes.size());
  for (PreparedNodeRecord& node : record.nodes) view.nodes.push_back(node_of(std::move(node)));
  view.edges.reserve(record.edges.size());
  for (PreparedEdgeRecord& edge : record.edges) view.edges.push_back(edge_of(std::move(edge)));
  // The title and the contents of the nodes and edges have been moved out by now, so this call can
  // count on the record's other members alone.
  view.meta = prepared_meta_without_notes(record);
  read_meta(view);
  return view;
}

BehaviorView behavior_view_of(const PreparedView& prepared) {
  BehaviorView view;
  view.title = prepared.title;
  view.view = prepared.view;
  view.nodes.reserve(prepared.nodes.size());
  for (const PreparedNode& from : prepared.nodes) {
    BehaviorNode node;
    node.id = from.id;
    node.label = from.label;
    node.kind = from.kind;
    node.title = from.label;
    read_node_fields(node, AttributeLookup{nullptr, &from.attributes});
    view.nodes.push_back(std::move(node));
  }
  view.edges.reserve(prepared.edges.size());
  for (const PreparedEdge& from : prepared.edges) {
    BehaviorEdge edge;
    edge.id = from.id;
    edge.source = from.source;
    edge.target = from.target;
    edge.label = from.label;
    edge.edge_kind = from.edge_kind;
    read_edge_fields(edge, AttributeLookup{nullptr, &from.attributes});
    view.edges.push_back(std::move(edge));
  }
  view.meta = prepared.meta;
  read_meta(view);
  return view;
}

// Tolerates incomplete input: "nodes" or "edges" that is missing or not a list gives no entries,
// and "attributes" that is not an object reads as having none.
BehaviorView behavior_view_of_json(const JsonValue& prepared) {
  BehaviorView view;
  view.title = view_text(prepared, "title");
  view.view = view_text(prepared, "view");
  const auto attributes_of = [](const JsonValue& object) {
    const JsonValue* attributes = object.find("attributes");
    return AttributeLookup{attributes != nullptr && attributes->kind() == JsonValue::Kind::Object ? attributes : nullptr,
                           nullptr};
  };
  if (const JsonValue* nodes = prepared.find("nodes"); nodes != nullptr && nodes->kind() == JsonValue::Kind::Array) {
    view.nodes.reserve(nodes->size());
    for (std::size_t i = 0; i < nodes->size(); ++i) {
      const JsonValue& from = nodes->at(i);
      BehaviorNode node;
      node.id = view_text(from, "id");
      node.label = view_text(from, "label");
      node.kind = view_text(from, "kind");
      // On this path alone, "name" supplies the title when the label is empty; `label` itself
      // stays empty.
      node.title = node.label.empty() ? view_text(from, "name") : node.label;
      read_node_fields(node, attributes_of(from));
      view.nodes.push_back(std::move(node));
    }
  }
  if (const JsonValue* edges = prepared.find("edges"); edges != nullptr && edges->kind() == JsonValue::Kind::Array) {
    view.edges.reserve(edges->size());
    for (std::size_t i = 0; i < edges->size(); ++i) {
      const JsonValue& from = edges->at(i);
      BehaviorEdge edge;
      edge.id = view_text(from, "id");
      edge.source = view_text(from, "source");
      edge.target = view_text(from, "target");
      edge.label = view_text(from, "label");
      // Stays unset without a string, so an edge with no kind differs from one with an empty kind;
      // `edge_json` keeps that difference.
      if (const JsonValue* kind = from.find("edgeKind"); kind != nullptr && kind->kind() == JsonValue::Kind::String) {
        edge.edge_kind = kind->as_string();
      }
      read_edge_fields(edge, attributes_of(from));
      view.edges.push_back(std::move(edge));
    }
  }
  if (const JsonValue* meta = prepared.find("meta")) view.meta = *meta;
  read_meta(view);
  return view;
}

namespace {

void put_text(JsonValue& object, std::string_view key, const std::string& text) {
  // Absent and empty texts are not told apart in the output, just as an absent flag and a false
  // one are not in `put_flag`.
  if (!text.empty()) object.append_member(key, JsonValue::string(text));
}

void put_flag(JsonValue& object, std::string_view key, bool flag) {
  if (flag) object.append_member(key, JsonValue::boolean(true));
}

JsonValue pins_json(const std::vector<BehaviorPin>& pins) {
  JsonValue out = JsonValue::array();
  for (const BehaviorPin& pin : pins) {
    JsonValue entry = JsonValue::object();
    put_text(entry, "id", pin.id);
    // Written even when empty, because the reader takes the first key present: for the label ""
    // and the measured text "out", leaving "name" out would turn "out" into the label.
    entry.append_member("name", JsonValue::string(pin.label));
    if (pin.measured != pin.label) entry.append_member("label", JsonValue::string(pin.measured));
    if (pin.direction) entry.append_member("direction", JsonValue::string(*pin.direction));
    out.push_back(std::move(entry));
  }
  return out;
}

// Uses the first spelling that `read_node_fields` looks up, so values read from "entryAction" or
// "inputParameters" come out as "entry" and "inputs".
JsonValue node_json(const BehaviorNode& node) {
  JsonValue attributes = JsonValue::object();
  put_text(attributes, "containerId", node.container_id);
  put_text(attributes, "entry", node.entry);
  put_text(attributes, "do", node.do_action);
  put_text(attributes, "exit", node.exit);
  put_flag(attributes, "stateDefinition", node.state_definition);
  // An unset list writes no key, while an empty one writes [].
  if (node.regions) {
    JsonValue regions = JsonValue::array();
    for (const std::string& region : *node.regions) regions.push_back(JsonValue::string(region));
    attributes.append_member("regions", std::move(regions));
  }
  if (!node.inputs.empty()) attributes.append_member("inputs", pins_json(node.inputs));
  if (!node.outputs.empty()) attributes.append_member("outputs", pins_json(node.outputs));
  put_flag(attributes, "pinsTopAndBottom", node.pins_top_and_bottom);
  if (node.layout_size) {
    JsonValue size = JsonValue::array();
    size.push_back(JsonValue::number(node.layout_size->width));
    size.push_back(JsonValue::number(node.layout_size->height));
    attributes.append_member("layoutSize", std::move(size));
  }
  put_text(attributes, "swimLane", node.swim_lane);
  put_text(attributes, "notationRole", node.notation_role);
  // Needed when the kind alone would give another flow kind. The kind "State" gives "state", so a
  // flow kind of "initial" has to be written to be read back.
  if (node.flow_kind != flow_kind_of(AttributeLookup{}, node.kind)) put_text(attributes, "stateType", node.flow_kind);
  // The view holds a flag and not the text it came from, so a fixed word is written that the
  // reader's substring test accepts.
  if (node.perform_type) attributes.append_member("actionType", JsonValue::string("perform"));
  JsonValue out = JsonValue::object();
  out.append_member("id", JsonValue::string(node.id));
  out.append_member("label", JsonValue::string(node.label));
  out.append_member("kind", JsonValue::string(node.kind));
  out.append_member("attributes", std::move(attributes));
  return out;
}

JsonValue edge_json(const BehaviorEdge& edge) {
  JsonValue attributes = JsonValue::object();
  for (const EdgeFlag& flag : kEdgeFlags) put_flag(attributes, flag.key, edge.*flag.field);
  for (const EdgeText& text : kEdgeTexts) put_text(attributes, text.key, edge.*text.field);
  JsonValue out = JsonValue::object();
  out.append_member("id", JsonValue::string(edge.id));
  out.append_member("source", JsonValue::string(edge.source));
  out.append_member("target", JsonValue::string(edge.target));
  out.append_member("label", JsonValue::string(edge.label));
  if (edge.edge_kind) out.append_member("edgeKind", JsonValue::string(*edge.edge_kind));
  out.append_member("attributes", std::move(attributes));
  return out;
}

}  // namespace

// Puts the view under "prepared", in the shape `behavior_view_of_json` reads, with the layout
// result beside it.
JsonValue behavior_draw_input_to_json(const BehaviorDrawInput& input) {
  const BehaviorView& view = input.view;
  JsonValue nodes = JsonValue::array();
  nodes.reserve(view.nodes.size());
  for (const BehaviorNode& node : view.nodes) nodes.push_back(node_json(node));
  JsonValue edges = JsonValue::array();
  edges.reserve(view.edges.size());
  for (const BehaviorEdge& edge : view.edges) edges.push_back(edge_json(edge));
  // Copied so that the input stays unchanged while the direction is put in. The field takes
  // precedence over a direction in meta. A null meta becomes an object to hold it; a meta of
  // another kind is written as it is, without the direction.
  JsonValue meta = view.meta;
  if (view.layout_direction) {
    if (meta.is_null()) meta = JsonValue::object();
    // Meta may already have this key, as `read_meta` takes the direction from there, hence `set`
    // and not `append_member`.
    if (meta.kind() == JsonValue::Kind::Object) meta.set("layoutDirection", JsonValue::string(*view.layout_direction));
  }
  JsonValue prepared = JsonValue::object();
  prepared.append_member("title", JsonValue::string(view.title));
  prepared.append_member("view", JsonValue::string(view.view));
  prepared.append_member("nodes", std::move(nodes));
  prepared.append_member("edges", std::move(edges));
  prepared.append_member("meta", std::move(meta));
  JsonValue out = JsonValue::object();
  out.append_member("prepared", std::move(prepared));
  out.append_member("behaviorLayout", behavior_layout_result_to_json(input.behavior_layout));
  return out;
}

void set_layout_direction(BehaviorView& view, std::string_view direction) {
  // The direction lives in the field and in meta, and both are changed or neither. A meta that is
  // neither null nor an object cannot hold the member, so the call then does nothing.
  if (!view.meta.is_null() && view.meta.kind() != common::JsonValue::Kind::Object) return;
  view.layout_direction = std::string(direction);
  // A null meta is made an object first, so that there is something to set the member on.
  if (view.meta.is_null()) view.meta = common::JsonValue::object();
  view.meta.set("layoutDirection", common::JsonValue::string(std::string(direction)));
}

}  // namespace velmar::diagram
