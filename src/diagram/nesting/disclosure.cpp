#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "velmar/diagram/nesting/nesting.hpp"
#include "velmar/diagram/view/chain_forest.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

namespace {

// The id sets of a general view's disclosure.
struct DisclosureSets {
  TextSet visible;
  TextSet expanded;
  TextSet owners;  // ids some node names as its owner
  const std::vector<SectionState>* section_states = nullptr;
};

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

// The sets of a disclosure whose node ids and owners are given.
DisclosureSets disclosure_sets(const DisclosureState& state, const PreparedViewRecord& view,
                               const std::vector<std::string_view>& ids, const std::vector<std::optional<std::string>>& owners) {
  DisclosureSets sets;
  sets.expanded.insert(state.expanded_node_ids.begin(), state.expanded_node_ids.end());
  sets.section_states = &state.section_states;
  for (const std::optional<std::string>& owner : owners) {
    if (owner) sets.owners.insert(*owner);
  }
  TextSet roots;
  for (std::string& root : exposed_root_texts(view)) roots.insert(std::move(root));
  sets.visible = resolve_node_visibility(ids, owners, roots, sets.expanded);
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

// The owner texts of a general view's nodes: "n:" and the owner's position
// for nodes of a product, the owner view data names (an integer one read
// as a position too; the nesting levels follow unsigned ones only).
std::vector<std::optional<std::string>> owner_texts(const std::vector<PreparedNodeRecord>& nodes, bool for_levels) {
  std::vector<std::optional<std::string>> owners;
  owners.reserve(nodes.size());
  for (const PreparedNodeRecord& node : nodes) {
    if (const auto* data = std::get_if<ViewDataNodeAttributes>(&node.attributes)) {
      owners.push_back(for_levels && data->signed_owner ? std::nullopt : data->owner);
    } else if (const auto* general = std::get_if<GeneralNodeAttributes>(&node.attributes); general != nullptr && general->owner) {
      owners.emplace_back("n:" + std::to_string(*general->owner));
    } else {
      owners.emplace_back();
    }
  }
  return owners;
}

std::vector<std::string_view> node_ids(const std::vector<PreparedNodeRecord>& nodes) {
  std::vector<std::string_view> ids;
  ids.reserve(nodes.size());
  for (const PreparedNodeRecord& node : nodes) ids.emplace_back(node.id);
  return ids;
}

// A node's shown sections: a repeated key keeps the place of its first
// state and the flag of its last.
std::vector<SectionShown> shown_sections(const std::vector<const SectionState*>& states) {
  std::vector<SectionShown> shown;
  for (const SectionState* section : states) {
    const auto same =
        std::find_if(shown.begin(), shown.end(), [&](const SectionShown& entry) { return entry.key == section->section_key; });
    if (same == shown.end()) {
      shown.push_back(SectionShown{section->section_key, section->expanded});
    } else {
      same->expanded = section->expanded;
    }
  }
  return shown;
}

// A typed compartment line stays on an expanded node unless it is drawn as
// a node of its own (an empty id always stays).
bool line_stays(const DisclosureSets& sets, const std::string& id) {
  return id.empty() || sets.visible.find(id) == sets.visible.end();
}

void disclose_product_node(GeneralNodeAttributes& attributes, const DisclosureSets& sets, bool owner, bool expanded,
                           const std::vector<const SectionState*>* states) {
  if (owner) attributes.disclosure = expanded ? PreparedDisclosure::Expanded : PreparedDisclosure::Collapsed;
  if (expanded) {
    std::vector<PreparedCompartment> trimmed;
    for (PreparedCompartment& compartment : attributes.typed_compartments) {
      std::erase_if(compartment.members, [&](const PreparedCompartmentLine& line) { return !line_stays(sets, line.id); });
      if (!compartment.members.empty()) trimmed.push_back(std::move(compartment));
    }
    attributes.typed_compartments = std::move(trimmed);
  }
  if (states != nullptr) attributes.section_state = shown_sections(*states);
}

void disclose_view_data_node(ViewDataNodeAttributes& attributes, const DisclosureSets& sets, bool owner, bool expanded,
                             const std::vector<const SectionState*>* states) {
  ViewDataDisclosure& disclosed = attributes.disclosed.emplace();
  if (owner) disclosed.disclosure = expanded ? PreparedDisclosure::Expanded : PreparedDisclosure::Collapsed;
  if (expanded) {
    std::vector<std::vector<bool>>& kept = disclosed.kept_members.emplace();
    for (const std::vector<std::string>& ids : attributes.compartment_member_ids) {
      std::vector<bool>& lines = kept.emplace_back();
      lines.reserve(ids.size());
      for (const std::string& id : ids) lines.push_back(line_stays(sets, id));
    }
  }
  if (states != nullptr) disclosed.section_state = shown_sections(*states);
}

void disclose_general_view(PreparedViewRecord& view, const DisclosureState& state) {
  const DisclosureSets sets = disclosure_sets(state, view, node_ids(view.nodes), owner_texts(view.nodes, false));
  const auto states_by_node = section_states_by_node(sets);
  std::vector<PreparedNodeRecord> kept;
  kept.reserve(view.nodes.size());
  for (PreparedNodeRecord& node : view.nodes) {
    if (sets.visible.find(node.id) == sets.visible.end()) continue;
    const bool owner = sets.owners.find(node.id) != sets.owners.end();
    const bool expanded = sets.expanded.find(node.id) != sets.expanded.end();
    const auto states = states_by_node.find(node.id);
    const std::vector<const SectionState*>* shown = states == states_by_node.end() ? nullptr : &states->second;
    if (auto* data = std::get_if<ViewDataNodeAttributes>(&node.attributes)) {
      disclose_view_data_node(*data, sets, owner, expanded, shown);
    } else if (auto* general = std::get_if<GeneralNodeAttributes>(&node.attributes)) {
      disclose_product_node(*general, sets, owner, expanded, shown);
    }
    kept.push_back(std::move(node));
  }
  view.nodes = std::move(kept);
  std::erase_if(view.edges, [&](const PreparedEdgeRecord& edge) {
    return sets.visible.find(edge.source) == sets.visible.end() || sets.visible.find(edge.target) == sets.visible.end();
  });
  if (view.view_data) view.view_data->rewritten = true;
}

// An interconnection view opens the parts an editor expanded.
NestingMode expanded_set(const DisclosureState& state) {
  ExpandedSet expanded;
  expanded.ids.insert(state.expanded_node_ids.begin(), state.expanded_node_ids.end());
  return NestingMode{std::move(expanded)};
}

}  // namespace

void apply_disclosure(PreparedViewRecord& view, const DisclosureState& state) {
  const std::optional<DiagramViewKind> kind = view.nesting_kind();
  if (kind == DiagramViewKind::InterconnectionView) {
    nest_interconnection_view(view, expanded_set(state));
  } else if (kind == DiagramViewKind::BrowserView) {
    view.collapsed_row_ids = state.expanded_node_ids;
  } else if (kind == DiagramViewKind::GeneralView) {
    disclose_general_view(view, state);
  }
}

void apply_nesting_levels(PreparedViewRecord& view, bool limited, std::uint64_t levels) {
  if (!limited) return;
  const std::optional<DiagramViewKind> kind = view.nesting_kind();
  if (kind == DiagramViewKind::InterconnectionView) {
    nest_interconnection_view(view, NestingMode{DepthLimit{levels}});
  } else if (kind == DiagramViewKind::GeneralView) {
    DisclosureState state;
    state.expanded_node_ids = collect_owners_below_depth(view, levels);
    apply_disclosure(view, state);
    view.nesting_levels = levels;
  }
}

std::vector<std::string> collect_owners_below_depth(const PreparedViewRecord& view, std::uint64_t levels) {
  return owners_below(node_ids(view.nodes), owner_texts(view.nodes, true), levels);
}

}  // namespace velmar::diagram
