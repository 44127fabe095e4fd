#include "velmar/diagram/prepare/element_preparation.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/kind_names.hpp"
#include "velmar/diagram/view/shared_readers.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

// The first of `keys` whose member is present and not null.
const JsonValue* first_present_member(const JsonValue& object, std::initializer_list<std::string_view> keys) {
  for (const std::string_view key : keys) {
    const JsonValue* value = object.find(key);
    if (value != nullptr && !value->is_null()) return value;
  }
  return nullptr;
}

JsonValue member_or_null(const JsonValue& object, std::string_view key) {
  const JsonValue* value = object.find(key);
  return value == nullptr ? JsonValue::null() : *value;
}

JsonValue text_or_null(std::string text) { return text.empty() ? JsonValue::null() : JsonValue::string(std::move(text)); }

bool is_unsigned(const JsonValue* value) { return value != nullptr && value->kind() == JsonValue::Kind::Unsigned; }
bool is_text(const JsonValue* value) { return value != nullptr && value->kind() == JsonValue::Kind::String; }

// An unsigned member below `bound`, if the member is one.
std::optional<std::uint64_t> index_member(const JsonValue& object, std::string_view key, std::uint64_t bound) {
  const JsonValue* value = object.find(key);
  if (!is_unsigned(value) || value->as_unsigned() >= bound) return std::nullopt;
  return value->as_unsigned();
}

std::string trimmed_ascii_lower_kind(std::string_view kind) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!kind.empty() && blank(kind.front())) kind.remove_prefix(1);
  while (!kind.empty() && blank(kind.back())) kind.remove_suffix(1);
  std::string key(kind);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

std::string indexed_id(std::size_t index) { return "n:" + std::to_string(index); }

const JsonValue& node_at(const JsonValue& nodes, std::size_t index) {
  static const JsonValue absent;
  const JsonElements elements = json_elements(nodes);
  return index < elements.size() ? elements[index] : absent;
}

}  // namespace

// ---- Readers ----

JsonValue read_source_location(const JsonValue& element) {
  if (element.kind() != JsonValue::Kind::Object) return JsonValue::null();
  return member_or_null(element, "range");
}

std::string read_element_kind(const JsonValue& element) {
  if (const JsonValue* kind = first_present_member(element, {"type", "element_type", "element_kind"})) {
    return stringify_json_value_or(*kind, "");
  }
  if (const JsonValue* attributes = element.find("attributes")) {
    if (const JsonValue* kind = first_present_member(*attributes, {"element_type", "element_kind", "elementKind"})) {
      return stringify_json_value_or(*kind, "");
    }
  }
  return {};
}

JsonValue read_source_path(const JsonValue& element) {
  return text_or_null(stringify_optional_json_value_or(first_present_member(element, {"uri", "sourcePath", "source_path"}), ""));
}

std::string classify_notation_role(std::string_view kind) {
  const std::string key = trimmed_ascii_lower_kind(kind);
  if (key == "ref" || key.ends_with("-ref") || key.ends_with(" ref")) return "reference-usage";
  if (key.find(" def") != std::string::npos || key.find("_def") != std::string::npos ||
      key.find("definition") != std::string::npos) {
    return "definition";
  }
  if (key == "package") return "namespace";
  return "usage";
}

bool is_package_element_kind(std::string_view kind) {
  return !trimmed_ascii_lower_kind(kind).empty() && is_package_kind(kind);
}

JsonValue resolve_source_location(const JsonValue& documents, const JsonValue& sources, const JsonValue& source) {
  JsonValue uri = JsonValue::null();
  JsonValue range = JsonValue::object();
  const JsonElements source_list = json_elements(sources);
  if (source.kind() == JsonValue::Kind::Unsigned && source.as_unsigned() < source_list.size()) {
    const JsonValue& record = source_list[static_cast<std::size_t>(source.as_unsigned())];
    if (const auto document = index_member(record, "document", json_elements(documents).size())) {
      const JsonValue* text = json_elements(documents)[static_cast<std::size_t>(*document)].find("uri");
      if (is_text(text)) uri = *text;
    }
    const JsonValue* values = record.find("range");
    if (values != nullptr && values->kind() == JsonValue::Kind::Array && values->size() == 4) {
      const auto position = [&](std::size_t line, std::size_t character) {
        JsonValue out = JsonValue::object();
        out.append_member("line", values->at(line));
        out.append_member("character", values->at(character));
        return out;
      };
      range.append_member("start", position(0, 1));
      range.append_member("end", position(2, 3));
    }
  }
  JsonValue location = JsonValue::object();
  location.append_member("uri", std::move(uri));
  location.append_member("range", std::move(range));
  return location;
}

// ---- General-view and state nodes ----

JsonValue prepare_element_node(const JsonValue& element) {
  const JsonValue* old_attributes = element.find("attributes");
  JsonValue attributes = old_attributes != nullptr && old_attributes->kind() == JsonValue::Kind::Object ? *old_attributes
                                                                                                         : JsonValue::object();
  const JsonValue* qualified = first_present_member(element, {"qualifiedName"});
  if (qualified == nullptr && old_attributes != nullptr) qualified = first_present_member(*old_attributes, {"qualifiedName"});
  attributes.set("qualifiedName", JsonValue::string(stringify_optional_json_value_or(qualified, "")));
  const std::string kind = read_element_kind(element);
  attributes.set("isPackage", JsonValue::boolean(is_package_element_kind(kind)));
  attributes.set("notationRole", JsonValue::string(classify_notation_role(
                                     stringify_optional_json_value_or(first_present_member(element, {"type", "element_type"}), ""))));

  JsonValue node = JsonValue::object();
  node.append_member("id", JsonValue::string(stringify_optional_json_value_or(element.find("id"), "")));
  node.append_member("label", JsonValue::string(stringify_optional_json_value_or(
                                  first_present_member(element, {"name", "qualifiedName", "id"}), "Unnamed")));
  node.append_member("kind", JsonValue::string(kind.empty() ? std::string("Element") : kind));
  node.append_member("sourcePath", text_or_null(stringify_optional_json_value_or(
                                       first_present_member(element, {"sourcePath", "source_path"}), "")));
  node.append_member("uri", read_source_path(element));
  node.append_member("range", read_source_location(element));
  node.append_member("attributes", std::move(attributes));
  return node;
}

JsonValue prepare_state_node(const JsonValue& element) {
  JsonValue node = JsonValue::object();
  node.append_member("id", JsonValue::string(stringify_optional_json_value_or(element.find("id"), "")));
  node.append_member("label",
                     JsonValue::string(stringify_optional_json_value_or(first_present_member(element, {"name", "id"}), "State")));
  node.append_member("kind", JsonValue::string(stringify_optional_json_value_or(
                                 first_present_member(element, {"type", "element_type"}), "state")));
  node.append_member("sourcePath", text_or_null(stringify_optional_json_value_or(element.find("sourcePath"), "")));
  node.append_member("range", read_source_location(element));
  node.append_member("attributes", member_or_null(element, "attributes"));
  return node;
}

// ---- Interconnection part records ----

NodeIndexSet collect_noncomposite_targets(const JsonValue& edges) {
  NodeIndexSet targets;
  for (const JsonValue& edge : json_elements(edges)) {
    const JsonValue* kind = edge.find("kind");
    const JsonValue* target = edge.find("target");
    if (is_text(kind) && edge_kind_of(kind->as_string()) == EdgeKind::NoncompositeMembership && is_unsigned(target)) {
      targets.insert(target->as_unsigned());
    }
  }
  return targets;
}

std::string node_display_name(const JsonValue& nodes, std::size_t index) {
  return stringify_optional_json_value_or(node_at(nodes, index).find("name"), indexed_id(index));
}

std::string node_semantic_label(const JsonValue& nodes, const JsonValue& references, std::size_t index) {
  const JsonValue& node = node_at(nodes, index);
  if (const auto reference = index_member(node, "reference", json_elements(references).size())) {
    std::string label =
        stringify_optional_json_value_or(json_elements(references)[static_cast<std::size_t>(*reference)].find("qualifiedName"), "");
    if (!label.empty()) return label;
  }
  return node_display_name(nodes, index);
}

JsonValue build_interconnection_part_record(const PartRecordContext& context, std::size_t index) {
  const JsonValue& node = node_at(context.nodes, index);
  const std::uint64_t count = json_elements(context.nodes).size();

  // The nearest owner in the container set, through ports only.
  std::vector<std::uint64_t> path;
  std::optional<std::uint64_t> container;
  NodeIndexSet visited;
  std::optional<std::uint64_t> owner = index_member(node, "owner", count);
  while (owner) {
    const std::uint64_t t = *owner;
    if (!visited.insert(t).second) break;
    if (context.container_set.contains(t)) {
      container = t;
      break;
    }
    if (!context.port_set.contains(t)) break;
    path.push_back(t);
    owner = index_member(node_at(context.nodes, static_cast<std::size_t>(t)), "owner", count);
  }
  std::string name;
  if (container) {
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      name += node_display_name(context.nodes, static_cast<std::size_t>(*it));
      name += '.';
    }
  }
  name += node_display_name(context.nodes, index);

  const JsonValue* direction = node.find("direction");
  const bool directed = direction != nullptr && !direction->is_null();
  const std::string own_role = stringify_optional_json_value_or(node.find("notationRole"), "");
  const bool reference = context.reference_targets.contains(index) || json_member_is_true(node, "isReference");
  const std::string role = reference && !directed
                               ? std::string("reference-usage")
                               : stringify_optional_json_value_or(node.find("notationRole"), "unsupported");
  const std::optional<NotationRole> own = notation_role_of(own_role);
  const char* kind = own == NotationRole::Definition ? "def" : own == NotationRole::ReferenceUsage ? "ref" : "part";
  // The keyword the notation writes: a definition is a «part def», a
  // part drawn as a reference a «ref part».
  const std::optional<NotationRole> shown_role = notation_role_of(role);
  std::string display_kind = shown_role == NotationRole::Definition       ? "part def"
                             : shown_role == NotationRole::ReferenceUsage ? "ref part"
                                                                          : "part";
  const JsonValue* metaclass = node.find("metaclass");
  if (is_text(metaclass) && (metaclass->as_string() == "ItemDefinition" || metaclass->as_string() == "ItemUsage")) {
    display_kind = shown_role == NotationRole::Definition       ? "item def"
                   : shown_role == NotationRole::ReferenceUsage ? "ref item"
                                                                : "item";
    if (is_text(direction)) display_kind = direction->as_string() + " " + display_kind;
  }

  std::string type_name;
  bool typed = false;
  if (const JsonValue* typing = node.find("typing")) {
    for (const JsonValue& type : json_elements(typing->find("types"))) {
      const JsonValue* label = type.find("label");
      if (!is_text(label)) continue;
      if (typed) type_name += " & ";
      type_name += label->as_string();
      typed = true;
    }
  }

  const JsonValue* source = node.find("source");
  const JsonValue location = context.source_resolver(source == nullptr ? JsonValue::null() : *source);
  JsonValue range = JsonValue::null();
  if (const JsonValue* resolved = location.find("range")) {
    const JsonValue* start = resolved->find("start");
    const JsonValue* end = resolved->find("end");
    const auto number = [](const JsonValue* at, std::string_view key) {
      const JsonValue* value = at == nullptr ? nullptr : at->find(key);
      return value != nullptr && value->is_number() ? value : nullptr;
    };
    const JsonValue* values[4] = {number(start, "line"), number(start, "character"), number(end, "line"), number(end, "character")};
    if (values[0] && values[1] && values[2] && values[3]) {
      range = JsonValue::object();
      for (std::size_t at = 0; at < 4; at += 2) {
        JsonValue position = JsonValue::object();
        position.append_member("line", *values[at]);
        position.append_member("character", *values[at + 1]);
        range.append_member(at == 0 ? "start" : "end", std::move(position));
      }
    }
  }

  JsonValue record = JsonValue::object();
  const std::string semantic = node_semantic_label(context.nodes, context.references, index);
  record.append_member("id", JsonValue::string(indexed_id(index)));
  record.append_member("semanticId", JsonValue::string(semantic));
  record.append_member("qualifiedName", JsonValue::string(semantic));
  record.append_member("name", JsonValue::string(std::move(name)));
  record.append_member("kind", JsonValue::string(kind));
  record.append_member("displayKind", JsonValue::string(std::move(display_kind)));
  record.append_member("notationRole", JsonValue::string(role));
  record.append_member("typeName", typed ? JsonValue::string(std::move(type_name)) : JsonValue::null());
  record.append_member("parentId", container ? JsonValue::string(indexed_id(static_cast<std::size_t>(*container))) : JsonValue::null());
  record.append_member("uri", member_or_null(location, "uri"));
  record.append_member("range", std::move(range));
  return record;
}

// ---- State subaction labels ----

std::optional<std::string> label_or_reference_qualified_name(std::optional<std::string> label, const JsonValue& references,
                                                             std::uint64_t k) {
  if (label) return label;
  const JsonElements list = json_elements(references);
  if (k >= list.size()) return std::nullopt;
  const JsonValue* qualified = list[static_cast<std::size_t>(k)].find("qualifiedName");
  if (!is_text(qualified)) return std::nullopt;
  return qualified->as_string();
}

namespace {

void append_canonical_json(std::string& out, const JsonValue& value) {
  switch (value.kind()) {
    case JsonValue::Kind::Array:
      out += '[';
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (i > 0) out += ',';
        append_canonical_json(out, value.at(i));
      }
      out += ']';
      return;
    case JsonValue::Kind::Object: {
      std::vector<std::size_t> order(value.size());
      for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
      std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return value.key_at(a) < value.key_at(b); });
      out += '{';
      for (std::size_t i = 0; i < order.size(); ++i) {
        if (i > 0) out += ',';
        out += common::write_json_compact(JsonValue::string(std::string(value.key_at(order[i]))));
        out += ':';
        append_canonical_json(out, value.at(order[i]));
      }
      out += '}';
      return;
    }
    case JsonValue::Kind::Double:
      // Doubles carry a mark of their own, so that 1.0 never meets 1.
      out += 'd';
      out += common::write_json_compact(value.as_double() == 0.0 ? JsonValue::double_number(0.0) : value);
      return;
    default: out += common::write_json_compact(value); return;
  }
}

std::string owner_kind_key(std::uint64_t owner, std::string_view kind) {
  std::string key = std::to_string(owner);
  key += '\0';
  key += kind;
  return key;
}

const char* binding_kind_of(std::string_view kind) {
  return kind == "entry" ? "entryActionBinding" : kind == "do" ? "doActionBinding" : kind == "exit" ? "exitActionBinding" : nullptr;
}

}  // namespace

std::string canonical_json_text(const JsonValue* value) {
  std::string out;
  if (value == nullptr) return "null";
  append_canonical_json(out, *value);
  return out;
}

StateSubactionIndex build_state_subaction_index(const JsonValue& nodes, const JsonValue& projection) {
  StateSubactionIndex index;
  const JsonElements list = json_elements(nodes);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const JsonValue& node = list[i];
    std::string source = canonical_json_text(node.find("source"));
    if (stringify_optional_json_value_or(node.find("metaclass"), "").find("State") != std::string::npos) {
      index.first_state_by_source.try_emplace(source, i);
    }
    index.first_by_source.try_emplace(std::move(source), i);
    const JsonValue* owner = node.find("owner");
    const JsonValue* tag = node.find("stateSubaction");
    if (is_unsigned(owner) && is_text(tag)) index.subaction_by_owner.try_emplace(owner_kind_key(owner->as_unsigned(), tag->as_string()), i);
    const JsonValue* reference = node.find("reference");
    if (is_unsigned(reference)) index.first_by_reference.try_emplace(reference->as_unsigned(), i);
  }
  for (const JsonValue& relationship : json_elements(projection.find("relationships"))) {
    const JsonValue* source = relationship.find("source");
    const JsonValue* kind = relationship.find("kind");
    if (is_unsigned(source) && is_text(kind)) {
      index.binding_by_source.try_emplace(owner_kind_key(source->as_unsigned(), kind->as_string()), &relationship);
    }
  }
  return index;
}

std::optional<StateSubactionName> state_subaction_name(const StateSubactionIndex& index, const JsonValue& nodes,
                                                       const JsonValue& references, const JsonValue& vertex,
                                                       std::string_view kind) {
  const JsonElements list = json_elements(nodes);
  const JsonElements reference_list = json_elements(references);
  const auto qualified_of = [&](const JsonValue* reference) {
    if (!is_unsigned(reference) || reference->as_unsigned() >= reference_list.size()) return std::string();
    const JsonValue* name = reference_list[static_cast<std::size_t>(reference->as_unsigned())].find("qualifiedName");
    return is_text(name) ? name->as_string() : std::string();
  };
  const auto state = index.first_state_by_source.find(canonical_json_text(vertex.find("navigation")));
  if (state == index.first_state_by_source.end()) return std::nullopt;
  const auto subaction = index.subaction_by_owner.find(owner_kind_key(state->second, kind));
  if (subaction == index.subaction_by_owner.end()) return std::nullopt;
  const JsonValue& action = list[subaction->second];
  const char* binding = binding_kind_of(kind);
  const JsonValue* bound = nullptr;  // the binding's resolved target
  if (binding != nullptr) {
    if (const auto found = index.binding_by_source.find(owner_kind_key(subaction->second, binding));
        found != index.binding_by_source.end()) {
      const JsonValue* target = found->second->find("target");
      const JsonValue* status = target != nullptr ? target->find("status") : nullptr;
      if (is_text(status) && status->as_string() == "resolved") bound = target;
    }
  }
  if (const JsonValue* name = action.find("name"); is_text(name)) {
    // A performed action is known by the name of what it performs.
    std::string qualified = qualified_of(action.find("reference"));
    if (qualified.empty() && bound != nullptr) qualified = qualified_of(bound->find("reference"));
    return StateSubactionName{name->as_string(), std::move(qualified), subaction->second};
  }
  if (const JsonValue* typing = action.find("typing")) {
    const JsonElements types = json_elements(typing->find("types"));
    if (!types.empty()) {
      if (const JsonValue* label = types[0].find("label"); is_text(label)) {
        return StateSubactionName{label->as_string(), qualified_of(types[0].find("reference")), subaction->second};
      }
    }
  }
  if (bound == nullptr) return std::nullopt;
  const JsonValue* target = bound;
  if (const auto node = index_member(*target, "node", list.size())) {
    const JsonValue& bound = list[static_cast<std::size_t>(*node)];
    const JsonValue* name = bound.find("name");
    if (!is_text(name)) return std::nullopt;
    return StateSubactionName{name->as_string(), qualified_of(bound.find("reference")), subaction->second};
  }
  const JsonValue* reference = target->find("reference");
  if (!is_unsigned(reference)) return std::nullopt;
  std::optional<std::string> label;
  if (const auto first = index.first_by_reference.find(reference->as_unsigned()); first != index.first_by_reference.end()) {
    if (const JsonValue* name = list[first->second].find("name"); is_text(name)) label = name->as_string();
  }
  std::string qualified = qualified_of(reference);
  auto text = label_or_reference_qualified_name(std::move(label), references, reference->as_unsigned());
  if (!text) return std::nullopt;
  // A name read from the qualified name alone is its last segment.
  if (*text == qualified && !qualified.empty()) {
    const std::size_t cut = qualified.rfind("::");
    if (cut != std::string::npos) *text = qualified.substr(cut + 2);
  }
  return StateSubactionName{std::move(*text), std::move(qualified), subaction->second};
}

std::optional<std::string> state_subaction_label(const StateSubactionIndex& index, const JsonValue& nodes,
                                                 const JsonValue& references, const JsonValue& vertex, std::string_view kind) {
  auto name = state_subaction_name(index, nodes, references, vertex, kind);
  if (!name) return std::nullopt;
  return std::move(name->label);
}

void qualify_shared_subaction_names(std::vector<StateSubactionName*>& names) {
  // The qualified names behind each label.
  std::unordered_map<std::string, std::vector<std::string_view>> by_label;
  for (const StateSubactionName* name : names) {
    std::vector<std::string_view>& list = by_label[name->label];
    if (std::find(list.begin(), list.end(), name->qualified_name) == list.end()) list.push_back(name->qualified_name);
  }
  const auto ends_with_segments = [](std::string_view text, std::string_view suffix) {
    return text == suffix || (text.size() > suffix.size() + 2 && text.ends_with(suffix) &&
                              text.substr(text.size() - suffix.size() - 2, 2) == "::");
  };
  for (StateSubactionName* name : names) {
    const std::vector<std::string_view>& shared = by_label[name->label];
    if (shared.size() < 2 || name->qualified_name.empty()) continue;
    const std::string_view full = name->qualified_name;
    // Longer and longer tails of the qualified name until no other ends so.
    std::size_t cut = full.size();
    std::string_view tail = full;
    while (cut != std::string_view::npos && cut > 0) {
      cut = full.rfind("::", cut - 1);
      tail = cut == std::string_view::npos ? full : full.substr(cut + 2);
      const bool alone = std::none_of(shared.begin(), shared.end(), [&](std::string_view other) {
        return other != full && ends_with_segments(other, tail);
      });
      if (alone) break;
    }
    name->label = std::string(tail);
  }
}

std::optional<std::string> state_subaction_label(const JsonValue& nodes, const JsonValue& projection, const JsonValue& references,
                                                 const JsonValue& vertex, std::string_view kind) {
  return state_subaction_label(build_state_subaction_index(nodes, projection), nodes, references, vertex, kind);
}

// ---- Nesting depth and point offsets ----

JsonValue offset_point(const JsonValue& point, double dx, double dy) {
  const auto coordinate = [&](std::string_view key, double offset) {
    const JsonValue* value = point.find(key);
    double base = 0.0;
    if (value != nullptr) {
      switch (value->kind()) {
        case JsonValue::Kind::Unsigned: base = static_cast<double>(value->as_unsigned()); break;
        case JsonValue::Kind::Signed: base = static_cast<double>(value->as_signed()); break;
        case JsonValue::Kind::Double: base = value->as_double(); break;
        default: break;
      }
    }
    const double sum = base + offset;
    return std::isfinite(sum) ? JsonValue::double_number(sum) : JsonValue::null();
  };
  JsonValue out = JsonValue::object();
  out.append_member("x", coordinate("x", dx));
  out.append_member("y", coordinate("y", dy));
  return out;
}

// ---- Action-flow nodes ----

NodesByOwner group_nodes_by_owner(const JsonValue& nodes) {
  NodesByOwner owned;
  const JsonElements list = json_elements(nodes);
  for (std::size_t i = 0; i < list.size(); ++i) {
    const JsonValue* owner = list[i].find("owner");
    if (is_unsigned(owner)) owned[owner->as_unsigned()].push_back(i);
  }
  return owned;
}

namespace {

std::string_view action_kind_word(std::string_view metaclass) {
  static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
      {"AcceptActionUsage", "accept"},   {"AssignmentActionUsage", "assign"},       {"ForLoopActionUsage", "for"},
      {"IfActionUsage", "if"},           {"PerformActionUsage", "perform"},         {"PerformUsage", "perform"},
      {"SendActionUsage", "send"},       {"TerminateActionUsage", "terminate"},     {"WhileLoopActionUsage", "while"},
  };
  for (const auto& [name, word] : kWords) {
    if (name == metaclass) return word;
  }
  return {};
}

}  // namespace

JsonValue prepare_action_flow_node(const ActionFlowContext& context, std::size_t index) {
  const JsonElements list = json_elements(context.nodes);
  const std::uint64_t count = list.size();
  const JsonValue& node = node_at(context.nodes, index);
  const JsonValue* source = node.find("source");
  const JsonValue location = context.source_resolver(source == nullptr ? JsonValue::null() : *source);

  const JsonValue* reference = nullptr;
  if (const auto at = index_member(node, "reference", json_elements(context.references).size())) {
    reference = &json_elements(context.references)[static_cast<std::size_t>(*at)];
  }
  std::string_view control;
  if (reference != nullptr) {
    const std::string qualified = stringify_optional_json_value_or(reference->find("qualifiedName"), "");
    if (qualified == "Actions::Action::start") control = "initial";
    if (qualified == "Actions::Action::done") control = "final";
  }
  const std::string metaclass = stringify_optional_json_value_or(node.find("metaclass"), "ActionUsage");

  JsonValue prepared = JsonValue::object();
  prepared.append_member("id", JsonValue::string(indexed_id(index)));
  prepared.append_member("label", JsonValue::string(control.empty() ? stringify_optional_json_value_or(
                                                                          node.find("name"), action_kind_word(metaclass))
                                                                    : std::string()));
  prepared.append_member("kind", JsonValue::string(control.empty() ? metaclass : std::string(control)));
  prepared.append_member("uri", member_or_null(location, "uri"));
  prepared.append_member("range", member_or_null(location, "range"));

  // The nearest member among the owners, at most N steps up.
  JsonValue container = JsonValue::null();
  std::size_t current = index;
  for (std::uint64_t step = 0; step < count; ++step) {
    const auto owner = index_member(list[current], "owner", count);
    if (!owner) break;
    if (context.members.contains(*owner)) {
      container = JsonValue::string(indexed_id(static_cast<std::size_t>(*owner)));
      break;
    }
    current = static_cast<std::size_t>(*owner);
  }

  static constexpr std::string_view kInputs[] = {"in", "inout"};
  static constexpr std::string_view kOutputs[] = {"out"};
  const auto owned = context.owned.find(index);
  const std::span<const std::size_t> candidates =
      owned == context.owned.end() ? std::span<const std::size_t>() : std::span<const std::size_t>(owned->second);

  JsonValue attributes = JsonValue::object();
  attributes.append_member("semanticReference", reference == nullptr ? JsonValue::null() : *reference);
  attributes.append_member("notationRole", member_or_null(node, "notationRole"));
  attributes.append_member("owner", member_or_null(node, "owner"));
  attributes.append_member("containerId", std::move(container));
  attributes.append_member("inputs", collect_action_parameters(context.nodes, index, kInputs, candidates));
  attributes.append_member("outputs", collect_action_parameters(context.nodes, index, kOutputs, candidates));
  prepared.append_member("attributes", std::move(attributes));
  return prepared;
}

// ---- Grid records ----

JsonValue prepare_matrix_header(const JsonValue& nodes, std::size_t index) {
  const JsonValue& node = node_at(nodes, index);
  JsonValue header = JsonValue::object();
  header.append_member("id", member_or_null(node, "id"));
  header.append_member("label", member_or_null(node, "label"));
  return header;
}

JsonValue prepare_element_table_row(const JsonValue& nodes, std::size_t index) {
  const JsonValue& node = node_at(nodes, index);
  const JsonValue* attributes = node.find("attributes");
  JsonValue row = JsonValue::object();
  row.append_member("id", member_or_null(node, "id"));
  row.append_member("name", member_or_null(node, "label"));
  row.append_member("kind", member_or_null(node, "kind"));
  row.append_member("type", attributes == nullptr ? JsonValue::null() : member_or_null(*attributes, "typedByName"));
  return row;
}

}  // namespace velmar::diagram
