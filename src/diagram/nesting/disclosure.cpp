#include <algorithm>
#include <unordered_map>

#include "chain_forest.hpp"
#include "velmar/diagram/nesting/nesting.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

using common::JsonValue;
using nesting_detail::ChainForest;
using nesting_detail::kNoLink;

namespace {

// The owner of every node, the first node of every id, and the owner map
// of the nesting levels ("n:" + an unsigned integer owner).
struct OwnerChains {
  std::vector<std::string> ids;                 // of the first nodes, each id once
  std::vector<std::size_t> first_node;          // per id
  std::unordered_map<std::string, std::size_t> slot_of;
};

OwnerChains index_first_occurrences(const JsonValue* nodes) {
  OwnerChains chains;
  std::size_t position = 0;
  for (const JsonValue& node : json_elements(nodes)) {
    std::string id = json_member_text(node, "id");
    if (chains.slot_of.try_emplace(id, chains.ids.size()).second) {
      chains.ids.push_back(std::move(id));
      chains.first_node.push_back(position);
    }
    ++position;
  }
  return chains;
}

// Visibility of every id of a general view: a node without owner shows
// when no roots are listed or it is one; a node with an owner shows when
// the first node of that id shows and is expanded. An owner that names no
// node, and every id on or below an owner cycle, hides.
TextSet resolve_node_visibility(const JsonValue* nodes, const TextSet& roots, const TextSet& expanded) {
  const OwnerChains chains = index_first_occurrences(nodes);
  const std::size_t slots = chains.ids.size();
  std::vector<std::size_t> link(slots, kNoLink);
  std::vector<std::optional<std::string>> owner(slots);
  std::vector<std::uint8_t> owner_missing(slots, 0);
  for (std::size_t s = 0; s < slots; ++s) {
    owner[s] = owner_id_text(nodes->at(chains.first_node[s]));
    if (!owner[s]) continue;
    if (const auto found = chains.slot_of.find(*owner[s]); found != chains.slot_of.end()) {
      link[s] = found->second;
    } else {
      owner_missing[s] = 1;
    }
  }
  const ChainForest forest(std::move(link));
  std::vector<std::uint8_t> visible(slots, 0);
  for (std::size_t s : forest.order()) {
    if (forest.reaches_cycle(s)) continue;
    if (!owner[s]) {
      visible[s] = roots.empty() || roots.find(chains.ids[s]) != roots.end() ? 1 : 0;
    } else if (!owner_missing[s]) {
      visible[s] = visible[forest.link(s)] && !expanded.empty() && expanded.find(*owner[s]) != expanded.end() ? 1 : 0;
    }
  }
  TextSet out;
  for (std::size_t s = 0; s < slots; ++s) {
    if (visible[s]) out.insert(chains.ids[s]);
  }
  return out;
}

void disclose_general_view(JsonValue& view, const DisclosureState& state) {
  DisclosureSets sets;
  sets.expanded.insert(state.expanded_node_ids.begin(), state.expanded_node_ids.end());
  sets.section_states = &state.section_states;
  const JsonValue* nodes = view.find("nodes");
  TextSet roots;
  if (const JsonValue* meta = view.find("meta"); meta != nullptr) {
    for (const JsonValue& root : json_elements(meta->find("exposedRoots"))) {
      if (std::string text = stringify_json_value_or(root, ""); !text.empty()) roots.insert(std::move(text));
    }
  }
  for (const JsonValue& node : json_elements(nodes)) {
    if (auto owner = owner_id_text(node)) sets.owners.insert(std::move(*owner));
  }
  sets.visible = resolve_node_visibility(nodes, roots, sets.expanded);
  // The view is reworked in place: its nodes and edges are moved, not copied.
  JsonValue new_nodes = disclose_view_nodes(nodes == nullptr ? JsonValue::array() : std::move(*view.find("nodes")), sets);
  JsonValue new_edges = JsonValue::array();
  if (JsonValue* edges = view.find("edges"); edges != nullptr && edges->kind() == JsonValue::Kind::Array) {
    for (std::size_t i = 0; i < edges->size(); ++i) {
      JsonValue& edge = edges->at(i);
      if (sets.visible.count(json_member_text(edge, "source")) != 0 && sets.visible.count(json_member_text(edge, "target")) != 0) {
        new_edges.push_back(std::move(edge));
      }
    }
  }
  view.set("nodes", std::move(new_nodes));
  view.set("edges", std::move(new_edges));
}

// The owner depth of every owner text, and the owners below the limit.
std::vector<std::string> owners_below(const JsonValue* nodes, std::uint64_t levels) {
  // The owner map: id to owner, a later node of an id replacing.
  std::unordered_map<std::string, std::size_t> slot_of;
  std::vector<std::string> keys;
  std::vector<std::string> owner_of;
  std::size_t count = 0;
  for (const JsonValue& node : json_elements(nodes)) {
    ++count;
    const JsonValue* attributes = node.find("attributes");
    const JsonValue* owner = attributes == nullptr ? nullptr : attributes->find("owner");
    std::string text;
    if (owner != nullptr && owner->kind() == JsonValue::Kind::String && !owner->as_string().empty()) {
      text = owner->as_string();
    } else if (owner != nullptr && owner->kind() == JsonValue::Kind::Unsigned) {
      text = "n:" + std::to_string(owner->as_unsigned());
    } else {
      continue;
    }
    std::string id = json_member_text(node, "id");
    const auto [it, added] = slot_of.try_emplace(id, keys.size());
    if (added) {
      keys.push_back(std::move(id));
      owner_of.push_back(std::move(text));
    } else {
      owner_of[it->second] = std::move(text);
    }
  }
  std::vector<std::size_t> link(keys.size(), kNoLink);
  for (std::size_t s = 0; s < keys.size(); ++s) {
    if (const auto found = slot_of.find(owner_of[s]); found != slot_of.end()) link[s] = found->second;
  }
  const ChainForest forest(std::move(link));
  // Links followed from a key: one to its owner, then the owner's own;
  // on or below a cycle the walk's bound, node count + 1.
  std::vector<std::uint64_t> depth(keys.size(), 0);
  for (std::size_t s : forest.order()) {
    depth[s] = forest.reaches_cycle(s) ? count + 1 : 1 + (forest.link(s) == kNoLink ? 0 : depth[forest.link(s)]);
  }
  std::vector<std::string> out;
  for (const std::string& owner : owner_of) {
    const auto found = slot_of.find(owner);
    const std::uint64_t owner_depth = found == slot_of.end() ? 0 : depth[found->second];
    if (owner_depth < levels) out.push_back(owner);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

std::optional<std::string> owner_id_text(const JsonValue& node) {
  const JsonValue* attributes = node.find("attributes");
  const JsonValue* owner = attributes == nullptr ? nullptr : attributes->find("owner");
  if (owner == nullptr) return std::nullopt;
  switch (owner->kind()) {
    case JsonValue::Kind::String:
      if (owner->as_string().empty()) return std::nullopt;
      return owner->as_string();
    // An integer owner is the position of a node, whose id is "n:" and
    // that position; a negative one names no node (and so hides its node).
    case JsonValue::Kind::Unsigned: return "n:" + std::to_string(owner->as_unsigned());
    case JsonValue::Kind::Signed: return "n:" + std::to_string(owner->as_signed());
    default: return std::nullopt;
  }
}

std::optional<JsonValue> filter_typed_compartment(const TextSet& visible, const JsonValue& compartment) {
  JsonValue remaining = JsonValue::array();
  for (const JsonValue& member : json_elements(compartment.find("members"))) {
    const std::string id = json_member_text(member, "id");
    if (id.empty() || visible.find(id) == visible.end()) remaining.push_back(member);
  }
  if (remaining.size() == 0) return std::nullopt;
  JsonValue out = compartment.kind() == JsonValue::Kind::Object ? compartment : JsonValue::object();
  out.set("members", std::move(remaining));
  return out;
}

JsonValue disclose_view_nodes(const JsonValue& nodes, const DisclosureSets& sets) {
  return disclose_view_nodes(JsonValue(nodes), sets);
}

JsonValue disclose_view_nodes(JsonValue&& nodes, const DisclosureSets& sets) {
  // Section states by node, in list order; a repeated (node, key) keeps
  // the place of its first state and the flag of its last.
  std::unordered_map<std::string_view, std::vector<const SectionState*>> states_by_node;
  if (sets.section_states != nullptr) {
    for (const SectionState& state : *sets.section_states) states_by_node[state.node_id].push_back(&state);
  }
  JsonValue out = JsonValue::array();
  const std::size_t count = nodes.kind() == JsonValue::Kind::Array ? nodes.size() : 0;
  for (std::size_t i = 0; i < count; ++i) {
    JsonValue& node = nodes.at(i);
    const std::string id = json_member_text(node, "id");
    if (sets.visible.find(id) == sets.visible.end()) continue;
    const bool expanded = sets.expanded.find(id) != sets.expanded.end();
    JsonValue copy = node.kind() == JsonValue::Kind::Object ? std::move(node) : JsonValue::object();
    JsonValue& attributes = json_object_member(copy, "attributes");
    if (sets.owners.find(id) != sets.owners.end()) {
      attributes.set("disclosure", JsonValue::string(expanded ? "expanded" : "collapsed"));
    }
    if (expanded) {
      JsonValue trimmed = JsonValue::array();
      for (const JsonValue& compartment : json_elements(attributes.find("typedCompartments"))) {
        if (auto kept = filter_typed_compartment(sets.visible, compartment)) trimmed.push_back(std::move(*kept));
      }
      attributes.set("typedCompartments", std::move(trimmed));
    }
    if (const auto states = states_by_node.find(id); states != states_by_node.end()) {
      JsonValue object = JsonValue::object();
      for (const SectionState* state : states->second) object.set(state->section_key, JsonValue::boolean(state->expanded));
      attributes.set("compartmentSectionState", std::move(object));
    }
    out.push_back(std::move(copy));
  }
  return out;
}

void apply_disclosure(JsonValue& view, const DisclosureState& state) {
  if (view.kind() != JsonValue::Kind::Object) return;
  const JsonValue* kind = view.find("view");
  if (kind == nullptr || kind->kind() != JsonValue::Kind::String) return;
  const std::optional<DiagramViewKind> text = diagram_view_kind_of(kind->as_string());
  if (text == DiagramViewKind::InterconnectionView) {
    ExpandedSet expanded;
    expanded.ids.insert(state.expanded_node_ids.begin(), state.expanded_node_ids.end());
    nest_interconnection_view(view, NestingMode{std::move(expanded)});
  } else if (text == DiagramViewKind::BrowserView) {
    JsonValue rows = JsonValue::array();
    for (const std::string& id : state.expanded_node_ids) rows.push_back(JsonValue::string(id));
    json_object_member(view, "meta").set("collapsedRowIds", std::move(rows));
  } else if (text == DiagramViewKind::GeneralView) {
    disclose_general_view(view, state);
  }
}

void apply_nesting_levels(JsonValue& view, bool limited, std::uint64_t levels) {
  if (!limited) return;
  const std::optional<DiagramViewKind> kind = diagram_view_kind_of(json_member_text(view, "view"));
  if (kind == DiagramViewKind::GeneralView) {
    DisclosureState state;
    state.expanded_node_ids = owners_below(view.find("nodes"), levels);
    apply_disclosure(view, state);
    json_object_member(view, "meta").set("nestingLevels", JsonValue::unsigned_number(levels));
  } else if (kind == DiagramViewKind::InterconnectionView) {
    nest_interconnection_view(view, NestingMode{DepthLimit{levels}});
  }
}

std::vector<std::string> collect_owners_below_depth(const JsonValue& nodes, std::uint64_t levels) {
  return owners_below(&nodes, levels);
}

}  // namespace velmar::diagram
