/*
 * Cuts a prepared interconnection view down to the parts that the nesting mode leaves visible, and
 * moves connectors that touched hidden parts onto the visible parts above them. The entry point
 * copies the nodes into plain records, from which a table of container links works out depth, open
 * state, visibility and nearest visible ancestor up front. The edges are routed next, which also
 * gathers the proxy labels that the visible parts need. The nodes are rewritten last, since they
 * read those labels. Product records are edited directly, while view data records carry notes of
 * what changed.
 */
#include <algorithm>
#include <set>
#include <tuple>
#include <unordered_map>

#include "velmar/diagram/nesting/nesting.hpp"
#include "velmar/diagram/view/chain_forest.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

namespace {

// A port of a part as the nesting reads it: its id, its name and the bus
// port it is reached through, if any.
struct NestingPort {
  std::string id;
  std::string name;
  std::optional<std::string> bus;
};

// A node as the nesting reads it: its id, its container's id (empty for
// none), whether it is a synthetic container, its label and its ports.
struct NestingNode {
  std::string id;
  std::string container;
  bool synthetic = false;
  std::string label;
  std::vector<NestingPort> ports;
};

// One run's view of the part hierarchy: every id once (the last node of
// an id holds it), its container, and the answers along the chains.
class PartTable {
 public:
  // The steps build on each other: holders must be final before containers are read, links before
  // depths, depths before the open test, and open states before visibility. With DepthLimit 1, for
  // instance, a root part has depth 0 and is open, its child has depth 1 and is visible but
  // closed, and a grandchild is hidden.
  PartTable(const std::vector<NestingNode>& nodes, const NestingMode& mode) : mode_(mode) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      std::string id = nodes[i].id;
      // The slot number is taken before the push, so slots count up from 0 in order of first
      // occurrence. A repeated id keeps its slot, but its container, label and synthetic flag are
      // then read from the later node.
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
      const NestingNode& node = nodes[holder_[s]];
      synthetic_[s] = node.synthetic ? 1 : 0;
      if (!node.container.empty()) {
        // A container id that names no node leaves the part without a link, so it counts as a
        // root, visible and its own nearest visible part. A part that names itself is a cycle of
        // one.
        if (const auto found = slot_of_.find(node.container); found != slot_of_.end()) link[s] = found->second;
      }
    }
    forest_.emplace(std::move(link));
    std::vector<std::uint64_t> counts(slots);
    // A link adds 1 for a real container and 0 for a synthetic one, so a part inside a synthetic
    // box inside a root part has depth 1, not 2.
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
        // One closed member hides the whole cycle. With no root above it there is no visible part
        // to stand in, so nearest_ is kNoLink for the cycle and for what hangs below it.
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
        // Reads the container's answers, so order() has to give a container before its parts. A
        // hidden part takes over the container's nearest, which may lie several levels up.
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
  // The position of the node that holds slot s.
  std::size_t holder(std::size_t s) const { return holder_[s]; }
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
  // Called from the constructor once synthetic_ and depth_ are filled. Under ExpandedSet a part of
  // depth 0 is open without being listed, and a listed part further down can be open yet hidden,
  // because a container above it is closed.
  bool compute_open(std::size_t s) const {
    if (synthetic_[s]) return true;
    if (const auto* limit = std::get_if<DepthLimit>(&mode_)) return depth_[s] < limit->levels;
    const auto& expanded = std::get<ExpandedSet>(mode_);
    return depth_[s] == 0 || expanded.ids.find(ids_[s]) != expanded.ids.end();
  }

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

// The labels from below `anchor` down to `start` (outermost first), then
// the name of start's port whose id reads as the port.
std::string proxy_port_label(const PartTable& table, const std::vector<NestingNode>& nodes, std::size_t anchor,
                             std::size_t start, std::string_view port) {
  std::vector<std::string> parts;
  for (std::size_t at = start; at != anchor && at != kNoLink && parts.size() <= table.slots(); at = table.container(at)) {
    parts.push_back(nodes[table.holder(at)].label);
  }
  std::reverse(parts.begin(), parts.end());
  for (const NestingPort& detail : nodes[table.holder(start)].ports) {
    if (detail.id != port) continue;
    if (!detail.name.empty()) parts.push_back(detail.name);
    break;
  }
  std::string out;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += ".";
    out += parts[k];
  }
  return out;
}

// Where a connector goes once the hidden parts are gone: nowhere, between
// the parts it joined (a port of a closed part replaced by the bus port it
// is reached through), or to the proxy ports on the visible parts that
// stand for its hidden ends.
struct NestedEdge {
  bool kept = false;
  bool proxied = false;
  std::size_t source = kNoLink;  // visible slots
  std::size_t target = kNoLink;
  std::optional<std::string> source_port;  // kept unproxied: the ports now named
  std::optional<std::string> target_port;
  std::optional<std::string> proxy_source;  // proxied: the proxy port labels
  std::optional<std::string> proxy_target;
};

// One nesting run: the part table, the states and counts of the visible
// containers, the bus ports and the proxy ports the edges ask for.
class InterconnectionNesting {
 public:
  InterconnectionNesting(std::vector<NestingNode> nodes, const NestingMode& mode)
      : nodes_(std::move(nodes)), table_(nodes_, mode) {
    // Only an expanded set gives parts a disclosure state, and only visible, non-synthetic
    // containers below depth 0 get one. Depth 0 parts are open whatever the set holds, so they
    // have no state to switch.
    if (std::holds_alternative<ExpandedSet>(mode)) {
      for (std::size_t s = 0; s < table_.slots(); ++s) {
        const std::size_t c = table_.container(s);
        if (c == kNoLink || container_states_.count(c) != 0) continue;
        if (table_.visible(c) && table_.depth(c) > 0 && !table_.synthetic(c)) {
          container_states_.emplace(c, table_.open(c) ? PreparedDisclosure::Expanded : PreparedDisclosure::Collapsed);
        }
      }
    }
    // Bus ports by (node id, port id), later entries winning.
    for (const NestingNode& node : nodes_) {
      for (const NestingPort& port : node.ports) {
        if (port.bus) bus_ports_.insert_or_assign(bus_key(node.id, port.id), *port.bus);
      }
    }
    for (std::size_t s = 0; s < table_.slots(); ++s) {
      if (table_.visible(s)) continue;
      if (const std::size_t up = table_.nearest_visible(s); up != kNoLink) ++hidden_counts_[up];
    }
  }

  const PartTable& table() const { return table_; }
  std::size_t node_count() const { return nodes_.size(); }
  bool untouched_nodes() const { return table_.visible_count() == nodes_.size() && container_states_.empty(); }
  std::optional<std::uint64_t> closed_parts(std::size_t s) const {
    const auto count = hidden_counts_.find(s);
    return count == hidden_counts_.end() ? std::nullopt : std::optional<std::uint64_t>(count->second);
  }
  PreparedDisclosure disclosure(std::size_t s) const {
    const auto state = container_states_.find(s);
    return state == container_states_.end() ? PreparedDisclosure::Unset : state->second;
  }
  // Complete only once the edges have been routed, since route() adds to the set. Being a set, it
  // holds a label once however many connectors end there, and gives the labels in sorted order.
  const std::set<std::string>* proxy_labels(std::size_t s) const {
    const auto labels = proxy_labels_.find(s);
    return labels == proxy_labels_.end() ? nullptr : &labels->second;
  }
  std::string proxy_id(std::size_t s, std::string_view label) const {
    return "proxy:" + table_.id(s) + ":" + std::string(label);
  }

  // The fate of one connector: its ends, the port ids they name when those
  // are texts (else null), the same as texts for the proxy labels, and the
  // node owning the connector when known.
  NestedEdge route(std::string_view source, std::string_view target, const std::string* source_port,
                   const std::string* target_port, std::string_view source_port_text, std::string_view target_port_text,
                   const std::string* owner) {
    NestedEdge out;
    const auto s = table_.slot(source);
    const auto t = table_.slot(target);
    if (!s || !t) return out;
    const std::size_t vs = table_.nearest_visible(*s);
    const std::size_t vt = table_.nearest_visible(*t);
    if (vs == kNoLink || vt == kNoLink) return out;
    const bool source_proxied = vs != *s;
    const bool target_proxied = vt != *t;
    // A closed part that hides something also loses a connector from itself to itself, but only if
    // the part owns it, so that it belongs to the inside. Without a known owner it stays.
    if (*s == *t && !table_.open(*s) && hidden_counts_.count(*s) != 0 && owner != nullptr && *owner == source) return out;
    out.source = vs;
    out.target = vt;
    if (!source_proxied && !target_proxied) {
      out.kept = true;
      out.source_port = shown_port(*s, source_port);
      out.target_port = shown_port(*t, target_port);
      return out;
    }
    if (vs == vt) return out;
    out.kept = true;
    out.proxied = true;
    if (source_proxied) out.proxy_source = proxy_label(vs, *s, source_port_text);
    if (target_proxied) out.proxy_target = proxy_label(vt, *t, target_port_text);
    return out;
  }

 private:
  // The length in front keeps the joined ids apart: node ab with port c gives 2:abc, node a with
  // port bc gives 1:abc.
  static std::string bus_key(std::string_view node, std::string_view port) {
    return std::to_string(node.size()) + ":" + std::string(node) + std::string(port);
  }

  // Null in, none out: such an end has no port text to rewrite. An open part keeps the port as
  // named. A closed one swaps it for the bus port when one is recorded, because close_part removes
  // the port itself from a product's node.
  std::optional<std::string> shown_port(std::size_t end, const std::string* port) const {
    if (port == nullptr) return std::nullopt;
    if (!table_.open(end)) {
      if (const auto found = bus_ports_.find(bus_key(table_.id(end), *port)); found != bus_ports_.end()) return found->second;
    }
    return *port;
  }

  // Besides building the text, this records it for the visible part, which is how the node pass
  // learns which proxy ports to add. Edge and port both take their id from proxy_id, so the two
  // match.
  std::string proxy_label(std::size_t visible, std::size_t hidden, std::string_view port) {
    std::string label = proxy_port_label(table_, nodes_, visible, hidden, port);
    proxy_labels_[visible].insert(label);
    return label;
  }

  // Declared before table_ because members are built in declaration order, and the table is built
  // from these nodes and keeps positions into them.
  std::vector<NestingNode> nodes_;
  PartTable table_;
  std::unordered_map<std::size_t, std::uint64_t> hidden_counts_;
  std::unordered_map<std::size_t, PreparedDisclosure> container_states_;
  std::unordered_map<std::string, std::string> bus_ports_;
  std::unordered_map<std::size_t, std::set<std::string>> proxy_labels_;
};

void note_nesting(PreparedViewRecord& view, const NestingMode& mode, const InterconnectionNesting& nesting) {
  if (const auto* limit = std::get_if<DepthLimit>(&mode)) view.nesting_levels = limit->levels;
  view.closed_part_count = nesting.node_count() - nesting.table().visible_count();
}

// Copies what the nesting needs, so the view's records can be edited and moved while the answers
// stay valid. A node with other attributes gets no container and no ports, and so is a root.
std::vector<NestingNode> nesting_nodes(const std::vector<PreparedNodeRecord>& nodes) {
  std::vector<NestingNode> out;
  out.reserve(nodes.size());
  for (const PreparedNodeRecord& node : nodes) {
    NestingNode read;
    read.id = node.id;
    read.label = node.label;
    if (const auto* part = std::get_if<PartNodeAttributes>(&node.attributes)) {
      read.container = part->container_id.value_or(std::string());
      for (const InterconnectionPort& port : part->ports) read.ports.push_back({port.id, port.name, port.bus_port_id});
    } else if (const auto* data = std::get_if<ViewDataNodeAttributes>(&node.attributes)) {
      read.container = data->container_id;
      read.synthetic = data->synthetic_container;
      for (const ViewDataPort& port : data->ports) read.ports.push_back({port.id, port.name, port.bus_port_id});
    }
    out.push_back(std::move(read));
  }
  return out;
}

// The route of a connector of a product; whether the edge changed.
bool route_connector(InterconnectionNesting& nesting, PreparedEdgeRecord& edge, ConnectorAttributes& attributes,
                     bool& kept) {
  const NestedEdge nested = nesting.route(edge.source, edge.target, &attributes.source_port_id, &attributes.target_port_id,
                                          attributes.source_port_id, attributes.target_port_id,
                                          attributes.connector_owner ? &*attributes.connector_owner : nullptr);
  kept = nested.kept;
  if (!nested.kept) return true;
  if (!nested.proxied) {
    bool changed = false;
    // Both port pointers were passed, so each end has a shown port. Only a bus port that replaces
    // a different id counts as a change.
    for (const auto& [shown, port] : {std::pair{&nested.source_port, &attributes.source_port_id},
                                      std::pair{&nested.target_port, &attributes.target_port_id}}) {
      if (!*shown || **shown == *port) continue;
      *port = **shown;
      changed = true;
    }
    return changed;
  }
  edge.source = nesting.table().id(nested.source);
  edge.target = nesting.table().id(nested.target);
  if (nested.proxy_source) {
    attributes.source_port_id = nesting.proxy_id(nested.source, *nested.proxy_source);
    attributes.proxy_source = nested.proxy_source;
  }
  if (nested.proxy_target) {
    attributes.target_port_id = nesting.proxy_id(nested.target, *nested.proxy_target);
    attributes.proxy_target = nested.proxy_target;
  }
  return true;
}

// The same for an edge of view data, noting where it goes for its writer.
bool route_view_data_edge(InterconnectionNesting& nesting, PreparedEdgeRecord& edge, ViewDataEdgeAttributes& attributes,
                          bool& kept) {
  const NestedEdge nested =
      nesting.route(edge.source, edge.target, attributes.source_port ? &*attributes.source_port : nullptr,
                    attributes.target_port ? &*attributes.target_port : nullptr, attributes.source_port_text,
                    attributes.target_port_text, attributes.connector_owner ? &*attributes.connector_owner : nullptr);
  kept = nested.kept;
  if (!nested.kept) return true;
  // Noted even when nothing changes, which is why the caller clears the notes again when the view
  // stays as it was.
  ViewDataEdgeNesting& moved = attributes.nested.emplace();
  if (!nested.proxied) {
    // The ports shown are written to both keys of each end.
    moved.source_port = nested.source_port;
    moved.target_port = nested.target_port;
    // A shown port differs if either key holds something else or is missing: with port p1 and no
    // id, writing p1 to both keys adds one, so it counts as a change.
    const auto differs = [](const std::optional<std::string>& shown, const std::optional<std::string>& port,
                            const std::optional<std::string>& id) { return shown && (shown != port || shown != id); };
    return differs(nested.source_port, attributes.source_port, attributes.source_id) ||
           differs(nested.target_port, attributes.target_port, attributes.target_id);
  }
  moved.proxied = true;
  moved.source = nesting.table().id(nested.source);
  moved.target = nesting.table().id(nested.target);
  edge.source = moved.source;
  edge.target = moved.target;
  if (nested.proxy_source) {
    moved.proxy_source = ViewDataPartNesting::Proxy{nesting.proxy_id(nested.source, *nested.proxy_source), *nested.proxy_source};
  }
  if (nested.proxy_target) {
    moved.proxy_target = ViewDataPartNesting::Proxy{nesting.proxy_id(nested.target, *nested.proxy_target), *nested.proxy_target};
  }
  return true;
}

// A closed part shows the bus ports, not the ports reached through them.
void close_part(PartNodeAttributes& part) {
  // The names are collected before the ports are erased because they are needed afterwards: a
  // remaining port that shares a name with a removed one stays on the part but is no longer
  // listed.
  TextSet bus_names;
  for (const InterconnectionPort& port : part.ports) {
    if (port.bus_port_id) bus_names.insert(port.name);
  }
  if (bus_names.empty()) return;
  std::erase_if(part.ports, [](const InterconnectionPort& port) { return port.bus_port_id.has_value(); });
  for (InterconnectionPort& port : part.ports) {
    if (bus_names.contains(port.name)) port.listed = false;
  }
}

}  // namespace

void nest_interconnection_view(PreparedViewRecord& view, const NestingMode& mode) {
  if (view.nesting_kind() != DiagramViewKind::InterconnectionView) return;
  InterconnectionNesting nesting(nesting_nodes(view.nodes), mode);
  const PartTable& table = nesting.table();

  bool edges_changed = false;
  std::vector<PreparedEdgeRecord> edges;
  edges.reserve(view.edges.size());
  // Kept edges are moved out of view.edges, so the vector built here has to be put back on both
  // ways out below. Edges with other attributes are kept without routing.
  for (PreparedEdgeRecord& edge : view.edges) {
    bool kept = true;
    if (auto* connector = std::get_if<ConnectorAttributes>(&edge.attributes)) {
      edges_changed |= route_connector(nesting, edge, *connector, kept);
    } else if (auto* data = std::get_if<ViewDataEdgeAttributes>(&edge.attributes)) {
      edges_changed |= route_view_data_edge(nesting, edge, *data, kept);
    }
    if (kept) edges.push_back(std::move(edge));
  }
  if (nesting.untouched_nodes() && !edges_changed) {
    // Every edge stayed as it was: the view is left as it came.
    for (PreparedEdgeRecord& edge : edges) {
      if (auto* data = std::get_if<ViewDataEdgeAttributes>(&edge.attributes)) data->nested.reset();
    }
    view.edges = std::move(edges);
    return;
  }

  std::vector<PreparedNodeRecord> nodes;
  nodes.reserve(table.visible_count());
  for (PreparedNodeRecord& node : view.nodes) {
    const std::optional<std::size_t> slot = table.slot(node.id);
    if (!slot || !table.visible(*slot)) continue;
    std::vector<ViewDataPartNesting::Proxy> proxies;
    if (const std::set<std::string>* labels = nesting.proxy_labels(*slot)) {
      for (const std::string& label : *labels) proxies.push_back({nesting.proxy_id(*slot, label), label});
    }
    if (auto* part = std::get_if<PartNodeAttributes>(&node.attributes)) {
      part->closed_parts = nesting.closed_parts(*slot);
      part->disclosure = nesting.disclosure(*slot);
      // Closing comes before the proxies are added: otherwise a proxy whose label equals a removed
      // port's name would be marked unlisted as well.
      if (!table.open(*slot)) close_part(*part);
      for (ViewDataPartNesting::Proxy& proxy : proxies) {
        InterconnectionPort port;
        port.id = std::move(proxy.id);
        port.name = std::move(proxy.label);
        port.proxy = true;
        part->ports.push_back(std::move(port));
      }
    } else if (auto* data = std::get_if<ViewDataNodeAttributes>(&node.attributes)) {
      ViewDataPartNesting& nested = data->nested.emplace();
      nested.closed_parts = nesting.closed_parts(*slot);
      nested.disclosure = nesting.disclosure(*slot);
      nested.closed = !table.open(*slot);
      nested.proxies = std::move(proxies);
    }
    nodes.push_back(std::move(node));
  }
  view.nodes = std::move(nodes);
  view.edges = std::move(edges);
  if (view.view_data) view.view_data->rewritten = true;
  note_nesting(view, mode, nesting);
}

}  // namespace velmar::diagram
