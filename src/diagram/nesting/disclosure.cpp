#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "velmar/diagram/nesting/nesting.hpp"
#include "velmar/diagram/view/chain_forest.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

// Visibility of every id of a general view: a node without owner shows
// when no roots are listed or it is one; a node with an owner shows when
// the first node of that id shows and is expanded. An owner that names no
// node, and every id on or below an owner cycle, hides. `ids` and
// `owners` hold one entry per node, in order.
TextSet resolve_node_visibility(const std::vector<std::string_view>& ids, const std::vector<std::optional<std::string>>& owners,
                                const TextSet& roots, const TextSet& expanded) {
  // The first node of every id, each id once.
  std::vector<std::size_t> first_node;
  std::unordered_map<std::string_view, std::size_t> slot_of;
  for (std::size_t position = 0; position < ids.size(); ++position) {
    if (slot_of.try_emplace(ids[position], first_node.size()).second) first_node.push_back(position);
  }
  const std::size_t slots = first_node.size();
  std::vector<std::size_t> link(slots, kNoLink);
  std::vector<std::uint8_t> owner_missing(slots, 0);
  for (std::size_t s = 0; s < slots; ++s) {
    const std::optional<std::string>& owner = owners[first_node[s]];
    if (!owner) continue;
    if (const auto found = slot_of.find(*owner); found != slot_of.end()) {
      link[s] = found->second;
    } else {
      owner_missing[s] = 1;
    }
  }
  const ChainForest forest(std::move(link));
  std::vector<std::uint8_t> visible(slots, 0);
  for (std::size_t s : forest.order()) {
    if (forest.reaches_cycle(s)) continue;
    const std::optional<std::string>& owner = owners[first_node[s]];
    if (!owner) {
      visible[s] = roots.empty() || roots.find(ids[first_node[s]]) != roots.end() ? 1 : 0;
    } else if (!owner_missing[s]) {
      visible[s] = visible[forest.link(s)] && !expanded.empty() && expanded.find(*owner) != expanded.end() ? 1 : 0;
    }
  }
  TextSet out;
  for (std::size_t s = 0; s < slots; ++s) {
    if (visible[s]) out.insert(std::string(ids[first_node[s]]));
  }
  return out;
}

TextSet exposed_roots(const JsonValue* meta) {
  TextSet roots;
  if (meta == nullptr) return roots;
  for (const JsonValue& root : json_elements(meta->find("exposedRoots"))) {
    if (std::string text = stringify_json_value_or(root, ""); !text.empty()) roots.insert(std::move(text));
  }
  return roots;
}

// The sets of a disclosure whose node ids and owners are given.
DisclosureSets disclosure_sets(const DisclosureState& state, const JsonValue* meta, const std::vector<std::string_view>& ids,
                               const std::vector<std::optional<std::string>>& owners) {
  DisclosureSets sets;
  sets.expanded.insert(state.expanded_node_ids.begin(), state.expanded_node_ids.end());
  sets.section_states = &state.section_states;
  for (const std::optional<std::string>& owner : owners) {
    if (owner) sets.owners.insert(*owner);
  }
  sets.visible = resolve_node_visibility(ids, owners, exposed_roots(meta), sets.expanded);
  return sets;
}

// Section states by node, in list order.
std::unordered_map<std::string_view, std::vector<const SectionState*>> section_states_by_node(const DisclosureSets& sets) {
  std::unordered_map<std::string_view, std::vector<const SectionState*>> states_by_node;
  if (sets.section_states != nullptr) {
    for (const SectionState& state : *sets.section_states) states_by_node[state.node_id].push_back(&state);
  }
  return states_by_node;
}

void disclose_general_view(JsonValue& view, const DisclosureState& state) {
  const JsonValue* nodes = view.find("nodes");
  std::vector<std::string> texts;
  std::vector<std::optional<std::string>> owners;
  for (const JsonValue& node : json_elements(nodes)) {
    texts.push_back(json_member_text(node, "id"));
    owners.push_back(owner_id_text(node));
  }
  const std::vector<std::string_view> ids(texts.begin(), texts.end());
  const DisclosureSets sets = disclosure_sets(state, view.find("meta"), ids, owners);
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
// `ids` and `owners` hold one entry per node, in order.
std::vector<std::string> owners_below(const std::vector<std::string_view>& ids,
                                      const std::vector<std::optional<std::string>>& owners, std::uint64_t levels) {
  // The owner map: id to owner, a later node of an id replacing.
  std::unordered_map<std::string_view, std::size_t> slot_of;
  std::vector<std::string_view> keys;
  std::vector<std::string_view> owner_of;
  const std::size_t count = ids.size();
  for (std::size_t i = 0; i < count; ++i) {
    if (!owners[i]) continue;
    const auto [it, added] = slot_of.try_emplace(ids[i], keys.size());
    if (added) {
      keys.push_back(ids[i]);
      owner_of.push_back(*owners[i]);
    } else {
      owner_of[it->second] = *owners[i];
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
  for (const std::string_view owner : owner_of) {
    const auto found = slot_of.find(owner);
    const std::uint64_t owner_depth = found == slot_of.end() ? 0 : depth[found->second];
    if (owner_depth < levels) out.emplace_back(owner);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// The ids of JSON nodes and their owners as the nesting levels read them:
// a non-empty text, or "n:" and an unsigned integer.
struct JsonOwnerLinks {
  std::vector<std::string> texts;
  std::vector<std::optional<std::string>> owners;
  std::vector<std::string_view> ids() const { return {texts.begin(), texts.end()}; }
};

JsonOwnerLinks json_owner_links(const JsonValue* nodes) {
  JsonOwnerLinks links;
  for (const JsonValue& node : json_elements(nodes)) {
    const JsonValue* attributes = node.find("attributes");
    const JsonValue* owner = attributes == nullptr ? nullptr : attributes->find("owner");
    std::optional<std::string> text;
    if (owner != nullptr && owner->kind() == JsonValue::Kind::String && !owner->as_string().empty()) {
      text = owner->as_string();
    } else if (owner != nullptr && owner->kind() == JsonValue::Kind::Unsigned) {
      text = "n:" + std::to_string(owner->as_unsigned());
    }
    links.texts.push_back(text ? json_member_text(node, "id") : std::string());
    links.owners.push_back(std::move(text));
  }
  return links;
}

std::vector<std::string> owners_below(const JsonValue* nodes, std::uint64_t levels) {
  const JsonOwnerLinks links = json_owner_links(nodes);
  return owners_below(links.ids(), links.owners, levels);
}

// The owner texts of typed nodes ("n:" and the owner's position).
std::vector<std::optional<std::string>> typed_owner_texts(const std::vector<PreparedNodeRecord>& nodes) {
  std::vector<std::optional<std::string>> owners;
  owners.reserve(nodes.size());
  for (const PreparedNodeRecord& node : nodes) {
    const std::optional<std::uint64_t>& owner = node.general().owner;
    owners.push_back(owner ? std::optional<std::string>("n:" + std::to_string(*owner)) : std::nullopt);
  }
  return owners;
}

std::vector<std::string_view> typed_ids(const std::vector<PreparedNodeRecord>& nodes) {
  std::vector<std::string_view> ids;
  ids.reserve(nodes.size());
  for (const PreparedNodeRecord& node : nodes) ids.emplace_back(node.id);
  return ids;
}

void disclose_typed_general_view(PreparedViewRecord& view, const DisclosureState& state) {
  const std::vector<std::optional<std::string>> owners = typed_owner_texts(view.nodes);
  const DisclosureSets sets = disclosure_sets(state, &view.meta, typed_ids(view.nodes), owners);
  const auto states_by_node = section_states_by_node(sets);
  std::vector<PreparedNodeRecord> kept;
  for (PreparedNodeRecord& node : view.nodes) {
    if (sets.visible.find(node.id) == sets.visible.end()) continue;
    const bool expanded = sets.expanded.find(node.id) != sets.expanded.end();
    GeneralNodeAttributes& attributes = node.general();
    if (sets.owners.find(node.id) != sets.owners.end()) {
      attributes.disclosure = expanded ? PreparedDisclosure::Expanded : PreparedDisclosure::Collapsed;
    }
    if (expanded) {
      std::vector<PreparedCompartment> trimmed;
      for (PreparedCompartment& compartment : attributes.typed_compartments) {
        std::erase_if(compartment.members, [&](const PreparedCompartmentLine& line) {
          return !line.id.empty() && sets.visible.find(line.id) != sets.visible.end();
        });
        if (!compartment.members.empty()) trimmed.push_back(std::move(compartment));
      }
      attributes.typed_compartments = std::move(trimmed);
    }
    if (const auto states = states_by_node.find(node.id); states != states_by_node.end()) {
      // A repeated key keeps the place of its first state and the flag of its last.
      std::vector<SectionShown> shown;
      for (const SectionState* section : states->second) {
        const auto same = std::find_if(shown.begin(), shown.end(),
                                       [&](const SectionShown& entry) { return entry.key == section->section_key; });
        if (same == shown.end()) {
          shown.push_back(SectionShown{section->section_key, section->expanded});
        } else {
          same->expanded = section->expanded;
        }
      }
      attributes.section_state = std::move(shown);
    }
    kept.push_back(std::move(node));
  }
  view.nodes = std::move(kept);
  std::erase_if(view.edges, [&](const PreparedEdgeRecord& edge) {
    return sets.visible.find(edge.source) == sets.visible.end() || sets.visible.find(edge.target) == sets.visible.end();
  });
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
  // A repeated (node, key) keeps the place of its first state and the
  // flag of its last.
  const auto states_by_node = section_states_by_node(sets);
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

namespace {

// An interconnection view opens the parts an editor expanded.
NestingMode expanded_set(const DisclosureState& state) {
  ExpandedSet expanded;
  expanded.ids.insert(state.expanded_node_ids.begin(), state.expanded_node_ids.end());
  return NestingMode{std::move(expanded)};
}

}  // namespace

void apply_disclosure(JsonValue& view, const DisclosureState& state) {
  if (view.kind() != JsonValue::Kind::Object) return;
  const JsonValue* kind = view.find("view");
  if (kind == nullptr || kind->kind() != JsonValue::Kind::String) return;
  const std::optional<DiagramViewKind> text = diagram_view_kind_of(kind->as_string());
  if (text == DiagramViewKind::InterconnectionView) {
    nest_interconnection_view(view, expanded_set(state));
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

void apply_disclosure(PreparedViewRecord& view, const DisclosureState& state) {
  if (view.untyped) {
    apply_disclosure(*view.untyped, state);
  } else if (view.kind == DiagramViewKind::InterconnectionView) {
    nest_interconnection_view(view, expanded_set(state));
  } else if (view.kind == DiagramViewKind::BrowserView) {
    JsonValue rows = JsonValue::array();
    std::vector<std::string>& collapsed = view.catalog.browser.collapsed_row_ids;
    collapsed.clear();
    for (const std::string& id : state.expanded_node_ids) {
      rows.push_back(JsonValue::string(id));
      if (!id.empty()) collapsed.push_back(id);
    }
    view.meta.set("collapsedRowIds", std::move(rows));
  } else if (view.kind == DiagramViewKind::GeneralView) {
    disclose_typed_general_view(view, state);
  }
}

void apply_nesting_levels(PreparedViewRecord& view, bool limited, std::uint64_t levels) {
  if (!limited) return;
  if (view.untyped) {
    apply_nesting_levels(*view.untyped, limited, levels);
  } else if (view.kind == DiagramViewKind::InterconnectionView) {
    nest_interconnection_view(view, NestingMode{DepthLimit{levels}});
  } else if (view.kind == DiagramViewKind::GeneralView) {
    DisclosureState state;
    state.expanded_node_ids = owners_below(typed_ids(view.nodes), typed_owner_texts(view.nodes), levels);
    apply_disclosure(view, state);
    view.meta.set("nestingLevels", JsonValue::unsigned_number(levels));
  }
}

std::vector<std::string> collect_owners_below_depth(const JsonValue& nodes, std::uint64_t levels) {
  return owners_below(&nodes, levels);
}

}  // namespace velmar::diagram
