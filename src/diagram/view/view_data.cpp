// View data an editor sent, once prepared: read into the records nesting
// edits, and written back with nesting's decisions laid over the JSON it
// came as, member for member where nesting changed nothing.

#include "view_data.hpp"

#include <tuple>
#include <utility>

#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/json_helpers.hpp"
#include "velmar/diagram/view/list_filters.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

// The pointer refers to text inside the value, so it must not be used after that value is moved or
// changed.
const std::string* text_of(const JsonValue* value) {
  return value != nullptr && value->kind() == JsonValue::Kind::String ? &value->as_string() : nullptr;
}

// Copies the text, so the result outlives the JSON. An empty string stays a present value,
// distinct from a missing or non-text member.
std::optional<std::string> optional_text_of(const JsonValue* value) {
  const std::string* text = text_of(value);
  return text == nullptr ? std::nullopt : std::optional<std::string>(*text);
}

// What nesting reads of a view kind's nodes and edges: a general view's
// owners and compartment members, an interconnection view's containers,
// ports and connector ends; of other kinds nothing.
enum class NestingReads : std::uint8_t { None, Owners, Parts };

// Copies what nesting needs out of the JSON, then keeps the JSON itself in `written` for the
// writers to lay decisions over. With None only the id is read.
PreparedNodeRecord read_node(JsonValue value, NestingReads reads) {
  PreparedNodeRecord node;
  node.id = json_member_text(value, "id");
  // A proxy port is named by the labels of the parts it stands for.
  if (reads == NestingReads::Parts) node.label = json_member_text(value, "label");
  ViewDataNodeAttributes read;
  const JsonValue* attributes = reads == NestingReads::None ? nullptr : value.find("attributes");
  if (attributes != nullptr && reads == NestingReads::Owners) {
    // An owner is a non-empty text or a node position: "n:" and its digits.
    if (const JsonValue* owner = attributes->find("owner")) {
      switch (owner->kind()) {
        case JsonValue::Kind::String:
          if (!owner->as_string().empty()) read.owner = owner->as_string();
          break;
        case JsonValue::Kind::Unsigned: read.owner = "n:" + std::to_string(owner->as_unsigned()); break;
        // The kind decides, not the sign: a Signed 3 gives "n:3" and a Signed -1 gives "n:-1",
        // both with signed_owner set.
        case JsonValue::Kind::Signed:
          read.owner = "n:" + std::to_string(owner->as_signed());
          read.signed_owner = true;
          break;
        default: break;
      }
    }
    for (const JsonValue& compartment : json_elements(attributes->find("typedCompartments"))) {
      // A compartment gets its entry even when it has no members, so positions here match
      // positions in "typedCompartments". lay_disclosure_over walks that array by position too.
      std::vector<std::string>& ids = read.compartment_member_ids.emplace_back();
      for (const JsonValue& member : json_elements(compartment.find("members"))) ids.push_back(json_member_text(member, "id"));
    }
  } else if (attributes != nullptr) {
    if (const std::string* container = text_of(attributes->find("containerId"))) read.container_id = *container;
    read.synthetic_container = json_member_is_true(*attributes, "isSyntheticContainer");
    for (const JsonValue& detail : json_elements(attributes->find("portDetails"))) {
      const JsonValue* detail_attributes = detail.find("attributes");
      read.ports.push_back({json_member_text(detail, "id"), json_member_text(detail, "name"),
                            optional_text_of(detail_attributes == nullptr ? nullptr : detail_attributes->find("busPortId"))});
    }
  }
  // The move comes last because `attributes` points into the value.
  read.written = std::move(value);
  node.attributes = std::move(read);
  return node;
}

// Ends are read for both general and interconnection views, ports and connector data only for the
// latter.
PreparedEdgeRecord read_edge(JsonValue value, NestingReads reads) {
  PreparedEdgeRecord edge;
  if (reads != NestingReads::None) {
    edge.source = json_member_text(value, "source");
    edge.target = json_member_text(value, "target");
  }
  ViewDataEdgeAttributes read;
  const JsonValue* attributes = reads == NestingReads::Parts ? value.find("attributes") : nullptr;
  if (attributes != nullptr && attributes->kind() == JsonValue::Kind::Object) {
    const JsonValue* source_port = attributes->find("sourcePortId");
    const JsonValue* target_port = attributes->find("targetPortId");
    read.source_port = optional_text_of(source_port);
    read.target_port = optional_text_of(target_port);
    // Each port is kept in two forms: the optional above is set only for a string, while this text
    // is made from the member whatever its kind, with an empty fallback.
    read.source_port_text = stringify_optional_json_value_or(source_port, "");
    read.target_port_text = stringify_optional_json_value_or(target_port, "");
    read.source_id = optional_text_of(attributes->find("sourceId"));
    read.target_id = optional_text_of(attributes->find("targetId"));
    read.connector_owner = optional_text_of(attributes->find("connectorOwner"));
  }
  read.written = std::move(value);
  edge.attributes = std::move(read);
  return edge;
}

// Unset would come out as "collapsed", so both callers test for it first.
JsonValue disclosure_text(PreparedDisclosure disclosure) {
  return JsonValue::string(disclosure == PreparedDisclosure::Expanded ? "expanded" : "collapsed");
}

// Writes disclosure, trimmed compartments and section states into the node's attributes. A node
// that is not an object is replaced by an empty one first. kept_members must hold one list per
// compartment and one flag per member, in the order of the JSON, because both are indexed by
// position.
void lay_disclosure_over(JsonValue& node, ViewDataDisclosure& disclosed) {
  if (node.kind() != JsonValue::Kind::Object) node = JsonValue::object();
  JsonValue& attributes = json_object_member(node, "attributes");
  if (disclosed.disclosure != PreparedDisclosure::Unset) attributes.set("disclosure", disclosure_text(disclosed.disclosure));
  if (disclosed.kept_members) {
    JsonValue trimmed = JsonValue::array();
    std::size_t position = 0;
    for (const JsonValue& compartment : json_elements(attributes.find("typedCompartments"))) {
      const std::vector<bool>& kept = (*disclosed.kept_members)[position++];
      JsonValue remaining = JsonValue::array();
      std::size_t member = 0;
      for (const JsonValue& line : json_elements(compartment.find("members"))) {
        if (kept[member++]) remaining.push_back(line);
      }
      // A compartment with nothing left is dropped, as is one that had no members before. Flags
      // {{true, false}, {false}} leave one compartment holding its first member.
      if (remaining.size() == 0) continue;
      // Starting from a copy keeps the compartment's other members; only "members" is replaced.
      JsonValue out = compartment.kind() == JsonValue::Kind::Object ? compartment : JsonValue::object();
      out.set("members", std::move(remaining));
      trimmed.push_back(std::move(out));
    }
    attributes.set("typedCompartments", std::move(trimmed));
  }
  if (disclosed.section_state) {
    JsonValue state = JsonValue::object();
    for (SectionShown& section : *disclosed.section_state) state.append_member(section.key, JsonValue::boolean(section.expanded));
    attributes.set("compartmentSectionState", std::move(state));
  }
}

// Unlike lay_disclosure_over, this leaves a node that is not an object as it is. Bus ports are
// dropped before proxies are appended, so the filter never sees a proxy port.
void lay_part_nesting_over(JsonValue& node, ViewDataPartNesting& nested) {
  if (node.kind() != JsonValue::Kind::Object) return;
  if (nested.closed_parts) json_object_member(node, "attributes").set("closedParts", JsonValue::unsigned_number(*nested.closed_parts));
  if (nested.disclosure != PreparedDisclosure::Unset) {
    json_object_member(node, "attributes").set("disclosure", disclosure_text(nested.disclosure));
  }
  if (nested.closed) {
    // A closed part shows the bus ports, not the ports reached through them.
    const JsonValue* attributes = node.find("attributes");
    const JsonValue* details = attributes == nullptr ? nullptr : attributes->find("portDetails");
    // Names of the details whose "busPortId" is text. "ports" lists ports without their details,
    // so its entries can only be matched by name: if detail "a" has a bus port and "b" has none,
    // "a" leaves "ports" and "b" stays.
    TextSet bus_ports;
    for (const JsonValue& detail : json_elements(details)) {
      const JsonValue* detail_attributes = detail.find("attributes");
      if (text_of(detail_attributes == nullptr ? nullptr : detail_attributes->find("busPortId")) != nullptr) {
        bus_ports.insert(json_member_text(detail, "name"));
      }
    }
    if (!bus_ports.empty()) {
      JsonValue& writable = json_object_member(node, "attributes");
      // A name in bus_ports proves that "portDetails" exists, so the result of find can be
      // dereferenced.
      JsonValue kept_details = drop_bus_port_details(*writable.find("portDetails"));
      JsonValue kept_ports = JsonValue::array();
      for (const JsonValue& port : json_elements(writable.find("ports"))) {
        if (bus_ports.find(stringify_json_value_or(port, "")) == bus_ports.end()) kept_ports.push_back(port);
      }
      writable.set("portDetails", std::move(kept_details));
      writable.set("ports", std::move(kept_ports));
    }
  }
  if (!nested.proxies.empty()) {
    JsonValue& writable = json_object_member(node, "attributes");
    const JsonValue* details_value = writable.find("portDetails");
    const JsonValue* ports_value = writable.find("ports");
    // Both lists are copied before either is set, and a missing or non-array value starts as an
    // empty array.
    JsonValue details =
        details_value != nullptr && details_value->kind() == JsonValue::Kind::Array ? *details_value : JsonValue::array();
    JsonValue ports = ports_value != nullptr && ports_value->kind() == JsonValue::Kind::Array ? *ports_value : JsonValue::array();
    for (ViewDataPartNesting::Proxy& proxy : nested.proxies) {
      JsonValue detail = JsonValue::object();
      detail.append_member("id", JsonValue::string(std::move(proxy.id)));
      // The label is copied here because the "ports" entry below still needs it.
      detail.append_member("name", JsonValue::string(proxy.label));
      detail.append_member("proxy", JsonValue::boolean(true));
      details.push_back(std::move(detail));
      ports.push_back(JsonValue::string(std::move(proxy.label)));
    }
    writable.set("portDetails", std::move(details));
    writable.set("ports", std::move(ports));
  }
}

// Without a proxied end, only the ports nesting chose are rewritten and the edge keeps its source
// and target. Otherwise both ends are rewritten. Texts are moved out of `nested`, so it can be
// laid over an edge only once.
void lay_edge_nesting_over(JsonValue& edge, ViewDataEdgeNesting& nested) {
  if (edge.kind() != JsonValue::Kind::Object) return;
  if (!nested.proxied) {
    for (auto [port, port_key, id_key] : {std::tuple{&nested.source_port, "sourcePortId", "sourceId"},
                                          std::tuple{&nested.target_port, "targetPortId", "targetId"}}) {
      if (!*port) continue;
      JsonValue& attributes = json_object_member(edge, "attributes");
      attributes.set(port_key, JsonValue::string(**port));
      attributes.set(id_key, JsonValue::string(std::move(**port)));
    }
    return;
  }
  edge.set("source", JsonValue::string(nested.source));
  edge.set("target", JsonValue::string(nested.target));
  JsonValue& attributes = json_object_member(edge, "attributes");
  const auto member_or_null = [&](std::string_view key) {
    const JsonValue* value = attributes.find(key);
    return value == nullptr ? JsonValue::null() : *value;
  };
  // Both port values are saved before any write. The id keys then take the port's value, not their
  // own former one: sourcePortId "p1" with sourceId "x" ends as "p1" in both, and a missing port
  // as null in both.
  JsonValue source_port = member_or_null("sourcePortId");
  JsonValue target_port = member_or_null("targetPortId");
  attributes.set("sourceNodeId", JsonValue::string(std::move(nested.source)));
  attributes.set("targetNodeId", JsonValue::string(std::move(nested.target)));
  // For a proxied end the null is provisional; the loop below replaces it with the proxy's id, so
  // it must run after these writes.
  attributes.set("sourcePortId", nested.proxy_source ? JsonValue::null() : source_port);
  attributes.set("sourceId", nested.proxy_source ? JsonValue::null() : std::move(source_port));
  attributes.set("targetPortId", nested.proxy_target ? JsonValue::null() : target_port);
  attributes.set("targetId", nested.proxy_target ? JsonValue::null() : std::move(target_port));
  // An end whose part is hidden meets the edge at a proxy port on the
  // visible part that stands for it.
  for (auto [proxy, port_key, id_key, proxy_key] :
       {std::tuple{&nested.proxy_source, "sourcePortId", "sourceId", "proxySource"},
        std::tuple{&nested.proxy_target, "targetPortId", "targetId", "proxyTarget"}}) {
    // A proxy with id "q" and label "Q" at the source gives sourcePortId and sourceId "q" and
    // proxySource "Q". An end without a proxy gets no such label.
    if (!*proxy) continue;
    attributes.set(port_key, JsonValue::string((*proxy)->id));
    attributes.set(id_key, JsonValue::string(std::move((*proxy)->id)));
    attributes.set(proxy_key, JsonValue::string(std::move((*proxy)->label)));
  }
}

}  // namespace

// Takes the JSON apart: nodes and edges move into records, and what remains, with those arrays
// emptied, becomes the shell that keeps the other members.
PreparedViewRecord read_view_data(JsonValue prepared) {
  PreparedViewRecord view;
  PreparedViewRecord::ViewData data;
  NestingReads reads = NestingReads::None;
  if (const std::string* kind = text_of(prepared.find("view"))) {
    const std::optional<DiagramViewKind> known = diagram_view_kind_of(*kind);
    // An unrecognised kind is recorded as a general view, but known_kind is false and `reads`
    // stays None, so its nodes are not read for owners.
    view.kind = known.value_or(DiagramViewKind::GeneralView);
    data.known_kind = known.has_value();
    if (known == DiagramViewKind::GeneralView) reads = NestingReads::Owners;
    if (known == DiagramViewKind::InterconnectionView) reads = NestingReads::Parts;
  }
  view.title = json_member_text(prepared, "title");
  // Anything but an array stays in the shell untouched and nodes_held is not set, which tells a
  // missing list from an empty one.
  if (JsonValue* nodes = prepared.find("nodes"); nodes != nullptr && nodes->kind() == JsonValue::Kind::Array) {
    data.nodes_held = true;
    view.nodes.reserve(nodes->size());
    for (std::size_t i = 0; i < nodes->size(); ++i) view.nodes.push_back(read_node(std::move(nodes->at(i)), reads));
    *nodes = JsonValue::array();
  }
  if (JsonValue* edges = prepared.find("edges"); edges != nullptr && edges->kind() == JsonValue::Kind::Array) {
    data.edges_held = true;
    view.edges.reserve(edges->size());
    for (std::size_t i = 0; i < edges->size(); ++i) view.edges.push_back(read_edge(std::move(edges->at(i)), reads));
    *edges = JsonValue::array();
  }
  // Moved last, since the node and edge pointers and the title are read from `prepared`.
  data.shell = std::move(prepared);
  view.view_data = std::move(data);
  return view;
}

// Roots come from the generic meta if there is no view data, else from the shell's "meta", or the
// view's own meta. Empty texts are skipped in each case; order and repeats are kept.
std::vector<std::string> exposed_root_texts(const PreparedViewRecord& view) {
  if (!view.view_data && view.generic_meta) {
    std::vector<std::string> roots;
    for (const std::string& root : view.generic_meta->exposed_roots) {
      if (!root.empty()) roots.push_back(root);
    }
    return roots;
  }
  const JsonValue* meta = view.view_data ? view.view_data->shell.find("meta") : &view.meta;
  std::vector<std::string> roots;
  for (const JsonValue& root : json_elements(meta == nullptr ? nullptr : meta->find("exposedRoots"))) {
    if (std::string text = stringify_json_value_or(root, ""); !text.empty()) roots.push_back(std::move(text));
  }
  return roots;
}

// Moves the JSON out of the record, so a node can be written only once. Part nesting is laid on
// second, so its "disclosure" replaces one set by the first step.
JsonValue written_view_data_node(ViewDataNodeAttributes& node) {
  JsonValue out = std::move(node.written);
  if (node.disclosed) lay_disclosure_over(out, *node.disclosed);
  if (node.nested) lay_part_nesting_over(out, *node.nested);
  return out;
}

JsonValue written_view_data_edge(ViewDataEdgeAttributes& edge) {
  JsonValue out = std::move(edge.written);
  if (edge.nested) lay_edge_nesting_over(out, *edge.nested);
  return out;
}

// Moves the row ids out but leaves the list itself in place, so has_nesting_notes still answers
// true afterwards while the ids can no longer be relied on.
void note_nesting_in_meta(PreparedViewRecord& view, JsonValue& meta) {
  if (view.nesting_levels) meta.set("nestingLevels", JsonValue::unsigned_number(*view.nesting_levels));
  if (view.closed_part_count) meta.set("closedPartCount", JsonValue::unsigned_number(*view.closed_part_count));
  if (view.collapsed_row_ids) {
    JsonValue rows = JsonValue::array();
    for (std::string& id : *view.collapsed_row_ids) rows.push_back(JsonValue::string(std::move(id)));
    meta.set("collapsedRowIds", std::move(rows));
  }
}

// Presence counts, not content: a closed part count of 0 or an empty list of collapsed rows is
// still a note.
bool has_nesting_notes(const PreparedViewRecord& view) {
  return view.nesting_levels || view.closed_part_count || view.collapsed_row_ids;
}

}  // namespace velmar::diagram
