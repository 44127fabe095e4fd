#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_map>

#include "velmar/diagram/nesting/nesting.hpp"
#include "velmar/diagram/view/chain_forest.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/kind_names.hpp"
#include "velmar/diagram/view/list_filters.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

bool bool_member_true(const JsonValue* object, std::string_view key) {
  return object != nullptr && json_member_is_true(*object, key);
}

// One run's view of the part hierarchy: every id once (the last node of
// an id holds it), its container, and the answers along the chains.
class PartTable {
 public:
  PartTable(const std::vector<JsonValue>& nodes, const NestingMode& mode) : nodes_(nodes), mode_(mode) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      std::string id = json_member_text(nodes[i], "id");
      const auto [it, added] = slot_of_.try_emplace(id, ids_.size());
      if (added) {
        ids_.push_back(std::move(id));
        holder_.push_back(i);
      } else {
        holder_[it->second] = i;
      }
    }
    const std::size_t slots = ids_.size();
    std::vector<std::size_t> link(slots, kNoLink);
    synthetic_.assign(slots, 0);
    for (std::size_t s = 0; s < slots; ++s) {
      const JsonValue* attributes = nodes[holder_[s]].find("attributes");
      synthetic_[s] = bool_member_true(attributes, "isSyntheticContainer") ? 1 : 0;
      const JsonValue* container = attributes == nullptr ? nullptr : attributes->find("containerId");
      if (container != nullptr && container->kind() == JsonValue::Kind::String && !container->as_string().empty()) {
        if (const auto found = slot_of_.find(container->as_string()); found != slot_of_.end()) link[s] = found->second;
      }
    }
    forest_.emplace(std::move(link));
    std::vector<std::uint64_t> counts(slots);
    for (std::size_t s = 0; s < slots; ++s) counts[s] = synthetic_[s] ? 0 : 1;
    depth_ = forest_->bounded_link_sums(counts, nodes.size());
    open_.assign(slots, 0);
    for (std::size_t s = 0; s < slots; ++s) open_[s] = compute_open(s) ? 1 : 0;
    // Visible: every container above is open; on a cycle every member is
    // above every other, so the cycle shares one answer.
    visible_.assign(slots, 0);
    nearest_.assign(slots, kNoLink);
    std::vector<std::uint8_t> cycle_done(slots, 0);
    for (std::size_t s : forest_->order()) {
      const std::size_t up = forest_->link(s);
      if (forest_->on_cycle(s)) {
        if (!cycle_done[s]) {
          bool all_open = true;
          for (std::size_t member : forest_->cycle_members(s)) all_open = all_open && open_[member] != 0;
          for (std::size_t member : forest_->cycle_members(s)) {
            visible_[member] = all_open ? 1 : 0;
            nearest_[member] = all_open ? member : kNoLink;
            cycle_done[member] = 1;
          }
        }
      } else if (up == kNoLink) {
        visible_[s] = 1;
        nearest_[s] = s;
      } else {
        visible_[s] = open_[up] && visible_[up] ? 1 : 0;
        nearest_[s] = visible_[s] ? s : nearest_[up];
      }
    }
  }

  std::size_t slots() const { return ids_.size(); }
  const std::string& id(std::size_t s) const { return ids_[s]; }
  std::optional<std::size_t> slot(std::string_view id) const {
    const auto found = slot_of_.find(std::string(id));
    if (found == slot_of_.end()) return std::nullopt;
    return found->second;
  }
  std::size_t container(std::size_t s) const { return forest_->link(s); }
  const JsonValue& node(std::size_t s) const { return nodes_[holder_[s]]; }
  bool synthetic(std::size_t s) const { return synthetic_[s] != 0; }
  std::uint64_t depth(std::size_t s) const { return depth_[s]; }
  bool open(std::size_t s) const { return open_[s] != 0; }
  bool visible(std::size_t s) const { return visible_[s] != 0; }
  std::size_t nearest_visible(std::size_t s) const { return nearest_[s]; }
  std::size_t visible_count() const {
    std::size_t count = 0;
    for (std::uint8_t v : visible_) count += v;
    return count;
  }

 private:
  bool compute_open(std::size_t s) const {
    if (synthetic_[s]) return true;
    if (const auto* limit = std::get_if<DepthLimit>(&mode_)) return depth_[s] < limit->levels;
    const auto& expanded = std::get<ExpandedSet>(mode_);
    return depth_[s] == 0 || expanded.ids.find(ids_[s]) != expanded.ids.end();
  }

  const std::vector<JsonValue>& nodes_;
  const NestingMode& mode_;
  std::unordered_map<std::string, std::size_t> slot_of_;
  std::vector<std::string> ids_;
  std::vector<std::size_t> holder_;
  std::vector<std::uint8_t> synthetic_;
  std::optional<ChainForest> forest_;
  std::vector<std::uint64_t> depth_;
  std::vector<std::uint8_t> open_;
  std::vector<std::uint8_t> visible_;
  std::vector<std::size_t> nearest_;
};

std::vector<JsonValue> copy_elements(const JsonValue* list) {
  std::vector<JsonValue> out;
  for (const JsonValue& value : json_elements(list)) out.push_back(value);
  return out;
}

// The labels from below `anchor` down to `start` (outermost first), then
// the name of start's port detail whose id reads as the port.
std::string proxy_port_label(const PartTable& table, std::size_t anchor, std::size_t start, const JsonValue& port) {
  std::vector<std::string> parts;
  for (std::size_t at = start; at != anchor && at != kNoLink && parts.size() <= table.slots(); at = table.container(at)) {
    parts.push_back(json_member_text(table.node(at), "label"));
  }
  std::reverse(parts.begin(), parts.end());
  const JsonValue* attributes = table.node(start).find("attributes");
  const std::string port_text = stringify_json_value_or(port, "");
  for (const JsonValue& detail : json_elements(attributes == nullptr ? nullptr : attributes->find("portDetails"))) {
    if (json_member_text(detail, "id") != port_text) continue;
    if (std::string name = json_member_text(detail, "name"); !name.empty()) parts.push_back(std::move(name));
    break;
  }
  std::string out;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += ".";
    out += parts[k];
  }
  return out;
}

struct NestedNodeTables {
  std::unordered_map<std::size_t, std::uint64_t> hidden_counts;
  std::unordered_map<std::size_t, std::string> container_states;
  std::unordered_map<std::size_t, std::set<std::string>> proxy_labels;
};

JsonValue rewrite_nested_nodes(const std::vector<JsonValue>& nodes, const PartTable& table,
                               const NestedNodeTables& tables) {
  JsonValue out = JsonValue::array();
  for (const JsonValue& original : nodes) {
    const std::optional<std::size_t> slot = table.slot(json_member_text(original, "id"));
    if (!slot || !table.visible(*slot)) continue;
    JsonValue node = original;
    if (const auto count = tables.hidden_counts.find(*slot); count != tables.hidden_counts.end()) {
      json_object_member(node, "attributes").set("closedParts", JsonValue::unsigned_number(count->second));
    }
    if (const auto state = tables.container_states.find(*slot); state != tables.container_states.end()) {
      json_object_member(node, "attributes").set("disclosure", JsonValue::string(state->second));
    }
    if (!table.open(*slot)) {
      const JsonValue* attributes = node.find("attributes");
      const JsonValue* details = attributes == nullptr ? nullptr : attributes->find("portDetails");
      TextSet bus_ports;
      for (const JsonValue& detail : json_elements(details)) {
        const JsonValue* detail_attributes = detail.find("attributes");
        const JsonValue* bus = detail_attributes == nullptr ? nullptr : detail_attributes->find("busPortId");
        if (bus != nullptr && bus->kind() == JsonValue::Kind::String) bus_ports.insert(json_member_text(detail, "name"));
      }
      if (!bus_ports.empty()) {
        JsonValue& writable = json_object_member(node, "attributes");
        JsonValue kept_details = drop_bus_port_details(*writable.find("portDetails"));
        JsonValue kept_ports = JsonValue::array();
        for (const JsonValue& port : json_elements(writable.find("ports"))) {
          if (bus_ports.find(stringify_json_value_or(port, "")) == bus_ports.end()) kept_ports.push_back(port);
        }
        writable.set("portDetails", std::move(kept_details));
        writable.set("ports", std::move(kept_ports));
      }
    }
    if (const auto labels = tables.proxy_labels.find(*slot); labels != tables.proxy_labels.end()) {
      JsonValue& writable = json_object_member(node, "attributes");
      const JsonValue* details_value = writable.find("portDetails");
      const JsonValue* ports_value = writable.find("ports");
      JsonValue details = details_value != nullptr && details_value->kind() == JsonValue::Kind::Array ? *details_value
                                                                                                      : JsonValue::array();
      JsonValue ports =
          ports_value != nullptr && ports_value->kind() == JsonValue::Kind::Array ? *ports_value : JsonValue::array();
      for (const std::string& label : labels->second) {
        JsonValue detail = JsonValue::object();
        detail.append_member("id", JsonValue::string("proxy:" + table.id(*slot) + ":" + label));
        detail.append_member("name", JsonValue::string(label));
        detail.append_member("proxy", JsonValue::boolean(true));
        details.push_back(std::move(detail));
        ports.push_back(JsonValue::string(label));
      }
      writable.set("portDetails", std::move(details));
      writable.set("ports", std::move(ports));
    }
    out.push_back(std::move(node));
  }
  return out;
}

const JsonValue* attribute_of(const JsonValue& edge, std::string_view key) {
  const JsonValue* attributes = edge.find("attributes");
  return attributes == nullptr ? nullptr : attributes->find(key);
}

}  // namespace

void nest_interconnection_view(JsonValue& view, const NestingMode& mode) {
  if (diagram_view_kind_of(json_member_text(view, "view")) != DiagramViewKind::InterconnectionView) return;
  const std::vector<JsonValue> nodes = copy_elements(view.find("nodes"));
  const PartTable table(nodes, mode);
  NestedNodeTables tables;

  if (std::holds_alternative<ExpandedSet>(mode)) {
    for (std::size_t s = 0; s < table.slots(); ++s) {
      const std::size_t c = table.container(s);
      if (c == kNoLink || tables.container_states.count(c) != 0) continue;
      if (table.visible(c) && table.depth(c) > 0 && !table.synthetic(c)) {
        tables.container_states.emplace(c, table.open(c) ? "expanded" : "collapsed");
      }
    }
  }
  // Bus ports by (node id, port detail id), later entries winning.
  std::unordered_map<std::string, std::string> bus_ports;
  const auto bus_key = [](std::string_view node, std::string_view port) {
    return std::to_string(node.size()) + ":" + std::string(node) + std::string(port);
  };
  for (const JsonValue& node : nodes) {
    const std::string node_id = json_member_text(node, "id");
    const JsonValue* attributes = node.find("attributes");
    for (const JsonValue& detail : json_elements(attributes == nullptr ? nullptr : attributes->find("portDetails"))) {
      const JsonValue* bus = attribute_of(detail, "busPortId");
      if (bus != nullptr && bus->kind() == JsonValue::Kind::String) {
        bus_ports.insert_or_assign(bus_key(node_id, json_member_text(detail, "id")), bus->as_string());
      }
    }
  }
  for (std::size_t s = 0; s < table.slots(); ++s) {
    if (table.visible(s)) continue;
    if (const std::size_t up = table.nearest_visible(s); up != kNoLink) ++tables.hidden_counts[up];
  }

  // The edges that are drawn.
  JsonValue edges = JsonValue::array();
  const JsonValue* original_edges = view.find("edges");
  for (const JsonValue& edge : json_elements(original_edges)) {
    const std::string source = json_member_text(edge, "source");
    const std::string target = json_member_text(edge, "target");
    const auto s = table.slot(source);
    const auto t = table.slot(target);
    if (!s || !t) continue;
    const std::size_t vs = table.nearest_visible(*s);
    const std::size_t vt = table.nearest_visible(*t);
    if (vs == kNoLink || vt == kNoLink) continue;
    const bool source_proxied = vs != *s;
    const bool target_proxied = vt != *t;
    if (*s == *t && !table.open(*s) && tables.hidden_counts.count(*s) != 0) {
      const JsonValue* owner = attribute_of(edge, "connectorOwner");
      if (owner != nullptr && owner->kind() == JsonValue::Kind::String && owner->as_string() == source) continue;
    }
    JsonValue copy = edge;
    if (!source_proxied && !target_proxied) {
      for (const auto& [end, port_key, id_key] : {std::tuple{*s, "sourcePortId", "sourceId"},
                                                  std::tuple{*t, "targetPortId", "targetId"}}) {
        const JsonValue* port = attribute_of(copy, port_key);
        if (port == nullptr || port->kind() != JsonValue::Kind::String) continue;
        std::string q = port->as_string();
        if (!table.open(end)) {
          if (const auto found = bus_ports.find(bus_key(table.id(end), q)); found != bus_ports.end()) q = found->second;
        }
        JsonValue& attributes = json_object_member(copy, "attributes");
        attributes.set(port_key, JsonValue::string(q));
        attributes.set(id_key, JsonValue::string(std::move(q)));
      }
      edges.push_back(std::move(copy));
      continue;
    }
    if (vs == vt) continue;
    const JsonValue* read_attributes = edge.find("attributes");
    const JsonValue read = read_attributes != nullptr && read_attributes->kind() == JsonValue::Kind::Object
                               ? *read_attributes
                               : JsonValue::object();
    copy.set("source", JsonValue::string(table.id(vs)));
    copy.set("target", JsonValue::string(table.id(vt)));
    JsonValue& attributes = json_object_member(copy, "attributes");
    attributes.set("sourceNodeId", JsonValue::string(table.id(vs)));
    attributes.set("targetNodeId", JsonValue::string(table.id(vt)));
    const auto read_or_null = [&](std::string_view key) {
      const JsonValue* value = read.find(key);
      return value == nullptr ? JsonValue::null() : *value;
    };
    attributes.set("sourcePortId", source_proxied ? JsonValue::null() : read_or_null("sourcePortId"));
    attributes.set("sourceId", source_proxied ? JsonValue::null() : read_or_null("sourcePortId"));
    attributes.set("targetPortId", target_proxied ? JsonValue::null() : read_or_null("targetPortId"));
    attributes.set("targetId", target_proxied ? JsonValue::null() : read_or_null("targetPortId"));
    // An end whose part is hidden meets the edge at a proxy port on the
    // visible part that stands for it.
    const auto proxy_end = [&](std::size_t visible, std::size_t hidden, const char* port_key, const char* id_key,
                               const char* proxy_key) {
      std::string label = proxy_port_label(table, visible, hidden, read_or_null(port_key));
      const std::string proxy = "proxy:" + table.id(visible) + ":" + label;
      attributes.set(port_key, JsonValue::string(proxy));
      attributes.set(id_key, JsonValue::string(proxy));
      attributes.set(proxy_key, JsonValue::string(label));
      tables.proxy_labels[visible].insert(std::move(label));
    };
    if (source_proxied) proxy_end(vs, *s, "sourcePortId", "sourceId", "proxySource");
    if (target_proxied) proxy_end(vt, *t, "targetPortId", "targetId", "proxyTarget");
    edges.push_back(std::move(copy));
  }

  const std::size_t visible = table.visible_count();
  bool unchanged = visible == nodes.size() && tables.container_states.empty();
  if (unchanged) {
    const JsonElements before = json_elements(original_edges);
    unchanged = before.size() == edges.size();
    for (std::size_t i = 0; unchanged && i < before.size(); ++i) unchanged = json_values_equal(before[i], edges.at(i));
  }
  if (unchanged) return;
  view.set("nodes", rewrite_nested_nodes(nodes, table, tables));
  view.set("edges", std::move(edges));
  JsonValue& meta = json_object_member(view, "meta");
  if (const auto* limit = std::get_if<DepthLimit>(&mode)) meta.set("nestingLevels", JsonValue::unsigned_number(limit->levels));
  meta.set("closedPartCount", JsonValue::unsigned_number(nodes.size() - visible));
}

std::vector<std::string> collect_containers_of_nodes(const JsonValue& nodes) {
  const std::vector<JsonValue> list = copy_elements(&nodes);
  const PartTable table(list, NestingMode{DepthLimit{0}});
  std::set<std::string> containers;
  for (std::size_t s = 0; s < table.slots(); ++s) {
    if (table.container(s) != kNoLink) containers.insert(table.id(table.container(s)));
  }
  return {containers.begin(), containers.end()};
}

std::vector<std::string> collect_ids_in_shown_containers(const JsonValue& nodes, const NestingMode& mode) {
  const std::vector<JsonValue> list = copy_elements(&nodes);
  const PartTable table(list, mode);
  std::vector<std::string> ids;
  for (std::size_t s = 0; s < table.slots(); ++s) {
    if (table.visible(s)) ids.push_back(table.id(s));
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

}  // namespace velmar::diagram
