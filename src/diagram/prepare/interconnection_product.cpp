// Interconnection views: the canonical scene of a diagram product (its
// parts with item owners, ports through nested ports, connectors),
// prepared as records with the connector owners, port families and
// junctions only the product knows (the scene JSON view data carries is
// written from the same scene by product/).

#include <algorithm>
#include <map>
#include <unordered_map>
#include <utility>

#include "product_paths.hpp"
#include "velmar/common/utf8.hpp"
#include "velmar/diagram/product/view_data.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/json_helpers.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {


namespace {


std::string scene_node_id(std::uint64_t index) { return "n:" + std::to_string(index); }

// Changes the bytes A to Z only, so UTF-8 sequences pass through untouched. It lets metaclass
// names be compared without regard to case.
std::string ascii_folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The type labels of a node's typing joined by " & ", or nothing.
std::optional<std::string> join_typing_names(const DiagramNode& node) {
  // Stays unset for a node without types, which callers tell apart from a type whose label is
  // empty. Types "A" and "B" give "A & B".
  std::optional<std::string> joined;
  for (const TypeReference& type : node.typing.types) {
    if (joined) {
      *joined += " & ";
      *joined += type.label;
    } else {
      joined = type.label;
    }
  }
  return joined;
}

// Unset, empty and white-space-only texts all count as blank. Trimming serves the test alone;
// callers that go on to show the text use it untrimmed.
bool is_nonblank_text(const std::optional<std::string>& text) {
  return text && !common::trim_unicode_white_space(*text).empty();
}

// The qualified name of a node's reference, else its name, else "n:<i>".
std::string semantic_label(const DiagramProduct& product, std::size_t index) {
  const DiagramNode& node = product.projection.nodes[index];
  // An index at or past the reference list counts as no reference, so the name or the scene id is
  // taken instead. The check must come before the list is indexed.
  if (node.reference < product.references.size()) {
    const SemanticReference& reference = product.references[static_cast<std::size_t>(node.reference)];
    if (reference.kind == SemanticReference::Kind::QualifiedName && !reference.qualified_name.empty()) {
      return reference.qualified_name;
    }
  }
  return node.name.value_or(scene_node_id(index));
}

std::string display_name(const std::vector<DiagramNode>& nodes, std::size_t index) {
  return nodes[index].name.value_or(scene_node_id(index));
}

// What the part, port and connector builders share, all borrowed, so the sets must outlive the
// build and be complete before it starts. The ports set holds the candidate ports, including ones
// that turn out to have no carrier.
struct SceneBuild {
  const ProductRecordsContext& context;
  const NodeIndexSet& shown;
  const NodeIndexSet& ports;
  const NodeIndexSet& reference_targets;
};

// Finds the container by climbing the owners, then derives the drawn role, the keywords and the
// name. The part is returned even when no container is found, unlike a port without a carrier.
ScenePart build_scene_part(const SceneBuild& build, std::size_t index) {
  const std::vector<DiagramNode>& nodes = build.context.product.projection.nodes;
  const DiagramNode& node = nodes[index];
  std::vector<std::uint64_t> path;
  std::optional<std::uint64_t> container;
  NodeIndexSet visited;
  std::optional<std::uint64_t> owner = node.owner;
  // The climb ends at the first shown owner, which becomes the container. Owners that are ports
  // are passed through and remembered; an owner that is neither leaves the part at the top level.
  // The visited set ends the climb when owners form a cycle.
  while (owner && *owner < nodes.size()) {
    const std::uint64_t at = *owner;
    if (!visited.insert(at).second) break;
    if (build.shown.contains(at)) {
      container = at;
      break;
    }
    if (!build.ports.contains(at)) break;
    path.push_back(at);
    owner = nodes[static_cast<std::size_t>(at)].owner;
  }
  ScenePart part;
  part.index = index;
  part.container = container;
  // The ports passed on the way up prefix the name, outermost first, hence the reversed walk. A
  // part "core" in port "p" of part "hub" becomes "p.core" inside "hub". Without a container the
  // collected path is dropped and the plain name stands.
  if (container) {
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
      part.name += display_name(nodes, static_cast<std::size_t>(*it));
      part.name += '.';
    }
  }
  part.name += display_name(nodes, index);

  // A direction rules out this override: a directed node keeps its own notation role even when a
  // noncomposite membership targets it.
  const bool reference = (build.reference_targets.contains(index) || node.is_reference) && !node.direction;
  part.role = reference ? NotationRole::ReferenceUsage : node.notation_role;
  // Taken from the node's own role, whereas display_kind follows the role as drawn. A plain usage
  // that is a reference through membership alone thus has kind "part" and display kind "ref part".
  part.kind = node.notation_role == NotationRole::Definition       ? "def"
              : node.notation_role == NotationRole::ReferenceUsage ? "ref"
                                                                   : "part";
  // The keyword the notation writes: a definition is a «part def», a
  // part drawn as a reference a «ref part».
  part.display_kind = part.role == NotationRole::Definition       ? "part def"
                      : part.role == NotationRole::ReferenceUsage ? "ref part"
                                                                  : "part";
  if (node.metaclass == "ItemDefinition" || node.metaclass == "ItemUsage") {
    part.display_kind = part.role == NotationRole::Definition       ? "item def"
                        : part.role == NotationRole::ReferenceUsage ? "ref item"
                                                                    : "item";
    // The direction goes in front of the finished keyword, so "in" and "item" give "in item". It
    // has to follow the choice of keyword, which would otherwise overwrite it.
    if (node.direction) part.display_kind = *node.direction + " " + part.display_kind;
  }
  part.type_name = join_typing_names(node);
  part.location = build.context.prepared_location(node.source);
  part.semantic = semantic_label(build.context.product, index);
  return part;
}

// The scene port of port node `index`, or nothing when no shown part
// carries it.
std::optional<ScenePort> build_scene_port(const SceneBuild& build, std::size_t index) {
  // Climbs from the port through enclosing ports to the first shown part, its carrier. A missing
  // or out-of-range owner, a cycle, or an owner that is neither shown nor a port yields nothing,
  // and the caller leaves the port out.
  const std::vector<DiagramNode>& nodes = build.context.product.projection.nodes;
  const DiagramNode& node = nodes[index];
  std::optional<std::uint64_t> owner = node.owner;
  if (!owner || *owner >= nodes.size()) return std::nullopt;
  std::vector<std::uint64_t> chain;
  NodeIndexSet visited;
  std::uint64_t carrier = 0;
  while (true) {
    const std::uint64_t at = *owner;
    if (!visited.insert(at).second) return std::nullopt;
    if (build.shown.contains(at)) {
      carrier = at;
      break;
    }
    if (!build.ports.contains(at)) return std::nullopt;
    chain.push_back(at);
    owner = nodes[static_cast<std::size_t>(at)].owner;
    if (!owner || *owner >= nodes.size()) return std::nullopt;
  }
  // The climb collected the innermost port first; reversed, the front is the port sitting directly
  // on the carrier, which becomes the bus. For port "a" in "b" in "c" on a part, the chain turns
  // from b, c into c, b, the bus is "c" and the name "c.b.a".
  std::reverse(chain.begin(), chain.end());

  ScenePort port;
  port.index = index;
  port.carrier = carrier;
  if (!chain.empty()) port.bus = chain.front();
  for (const std::uint64_t link : chain) {
    port.name += display_name(nodes, static_cast<std::size_t>(link));
    port.name += '.';
  }
  port.name += display_name(nodes, index);
  // The node's own direction wins; the feature direction only fills in when that is unset.
  port.direction = node.direction ? node.direction : node.feature_direction;
  port.conjugated = node.conjugated;
  port.location = build.context.prepared_location(node.source);
  port.type_name = join_typing_names(node);
  port.semantic = semantic_label(build.context.product, index);
  return port;
}

std::optional<SceneEnd> resolve_endpoint_ids(const std::unordered_map<std::uint64_t, std::uint64_t>& port_owners,
                                             const NodeIndexSet& part_ids, std::uint64_t end) {
  // A port end attaches to its carrier and keeps the port's id as well: with port 7 carried by
  // part 3, end 7 gives node "n:3" and port "n:7", while end 3 gives node "n:3" and an empty port.
  // Ports are looked up first, so a node that is both a carried port and a shown part counts as a
  // port.
  if (const auto owner = port_owners.find(end); owner != port_owners.end()) {
    return SceneEnd{scene_node_id(owner->second), scene_node_id(end)};
  }
  if (part_ids.contains(end)) return SceneEnd{scene_node_id(end), std::string()};
  return std::nullopt;
}

// The payload name of the first "flowPayloadType" relationship from node
// `origin`, or nothing.
std::optional<std::string> flow_payload_of(const DiagramProduct& product, std::uint64_t origin) {
  // The first matching relationship in list order decides; when it has no payload name, later ones
  // are not tried.
  for (const DiagramRelationship& relationship : product.projection.relationships) {
    if (relationship.source == origin && relationship.kind == "flowPayloadType") {
      return payload_type_name(relationship, product);
    }
  }
  return std::nullopt;
}

// Keeps an edge only when its style is one of the four below and both ends lead to a carried port
// or a shown part. The label may stay unset, in which case the prepared edge shows the edge's
// kind.
std::optional<SceneConnector> build_scene_connector(const SceneBuild& build,
                                                    const std::unordered_map<std::uint64_t, std::uint64_t>& port_owners,
                                                    const NodeIndexSet& part_ids, std::size_t index, const DiagramEdge& edge) {
  const RelationshipStyle style = relationship_style_of_kind(edge.kind);
  if (style != RelationshipStyle::Flow && style != RelationshipStyle::Bind && style != RelationshipStyle::Interface &&
      style != RelationshipStyle::Connection) {
    return std::nullopt;
  }
  auto source = resolve_endpoint_ids(port_owners, part_ids, edge.source);
  if (!source) return std::nullopt;
  auto target = resolve_endpoint_ids(port_owners, part_ids, edge.target);
  if (!target) return std::nullopt;

  const std::vector<DiagramNode>& nodes = build.context.product.projection.nodes;
  // An origin past the node list becomes null, so the label steps below must test it before
  // reading a name or types.
  const DiagramNode* origin = edge.origin < nodes.size() ? &nodes[static_cast<std::size_t>(edge.origin)] : nullptr;
  SceneConnector connector;
  connector.edge = index;
  connector.flow = style == RelationshipStyle::Flow;
  // The connection's own name comes first, else its types behind a colon, as in ": Cable". Bind
  // and interface connectors get no label here.
  if (style == RelationshipStyle::Connection && origin != nullptr) {
    if (is_nonblank_text(origin->name)) {
      connector.label = origin->name;
    } else if (auto types = join_typing_names(*origin)) {
      connector.label = ": " + *types;
    }
  }
  // A flow named "supply" with payload "Water" reads "supply : Water"; with just one of the two,
  // that one stands alone, and with neither the label stays unset.
  if (connector.flow) {
    std::optional<std::string> name;
    if (origin != nullptr && is_nonblank_text(origin->name)) name = origin->name;
    auto item = flow_payload_of(build.context.product, edge.origin);
    if (name && item) {
      connector.label = *name + " : " + *item;
    } else if (name) {
      connector.label = std::move(name);
    } else {
      connector.label = std::move(item);
    }
  }
  connector.source = std::move(*source);
  connector.target = std::move(*target);
  return connector;
}

// Drops entries past the node count and merges duplicates, so the indices that remain can be used
// on the node list without another check.
NodeIndexSet listed_indices(const std::vector<std::uint64_t>& listed, std::size_t count) {
  NodeIndexSet out;
  for (const std::uint64_t entry : listed) {
    if (entry < count) out.insert(entry);
  }
  return out;
}

// Hash set order is unspecified; sorting makes the scene's parts and ports follow node order, the
// same on every run.
std::vector<std::uint64_t> ascending(const NodeIndexSet& set) {
  std::vector<std::uint64_t> out(set.begin(), set.end());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// Settles the parts and ports, widens the parts by their item owners, and then builds parts, ports
// and connectors in that order. Connectors come last because their ends resolve through the port
// owners collected while the ports are built.
InterconnectionScene collect_interconnection_scene(const DiagramProduct& product) {
  const ProductRecordsContext context{product};
  const Projection& projection = product.projection;
  const std::vector<DiagramNode>& nodes = projection.nodes;

  NodeIndexSet parts = listed_indices(projection.metadata.parts, nodes.size());
  NodeIndexSet ports = listed_indices(projection.metadata.ports, nodes.size());
  // Both flags are taken before the loop inserts anything, since the sets stop being empty as it
  // runs. Each list falls back to metaclasses on its own, also when all its entries were out of
  // range.
  const bool parts_by_metaclass = parts.empty();
  const bool ports_by_metaclass = ports.empty();
  if (parts_by_metaclass || ports_by_metaclass) {
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      const std::string metaclass = ascii_folded(nodes[i].metaclass);
      if (parts_by_metaclass && (metaclass == "partusage" || metaclass == "partdefinition")) parts.insert(i);
      if (ports_by_metaclass &&
          (metaclass == "portusage" || metaclass == "portdefinition" || metaclass == "conjugatedportdefinition")) {
        ports.insert(i);
      }
    }
  }
  // Parts with the item definitions and usages above them.
  NodeIndexSet shown = parts;
  // Iterates the original parts while inserting into the copy, as growing the set being walked
  // could invalidate its iterators.
  for (const std::uint64_t part : parts) {
    std::optional<std::uint64_t> owner = nodes[static_cast<std::size_t>(part)].owner;
    NodeIndexSet visited;
    // The climb goes on past owners that are no items, so an item definition further up is shown
    // too. The range test comes first, before the owner is recorded and indexed; a repeated owner
    // ends the loop.
    while (owner && *owner < nodes.size() && visited.insert(*owner).second) {
      const DiagramNode& node = nodes[static_cast<std::size_t>(*owner)];
      if (node.metaclass == "ItemDefinition" || node.metaclass == "ItemUsage") shown.insert(*owner);
      owner = node.owner;
    }
  }

  const NodeIndexSet reference_targets = noncomposite_targets(projection.edges);
  const SceneBuild build{context, shown, ports, reference_targets};
  InterconnectionScene scene;
  for (const std::uint64_t part : ascending(shown)) scene.parts.push_back(build_scene_part(build, static_cast<std::size_t>(part)));
  std::unordered_map<std::uint64_t, std::uint64_t> port_owners;
  for (const std::uint64_t port : ascending(ports)) {
    auto record = build_scene_port(build, static_cast<std::size_t>(port));
    // A port without a carrier enters neither the scene nor the owner map, so a connector ending
    // at it is dropped too, unless that node is itself a shown part.
    if (!record) continue;
    port_owners[record->index] = record->carrier;
    scene.ports.push_back(std::move(*record));
  }
  for (std::size_t i = 0; i < projection.edges.size(); ++i) {
    if (auto record = build_scene_connector(build, port_owners, shown, i, projection.edges[i])) {
      scene.connectors.push_back(std::move(*record));
    }
  }
  // Roots keep the order in which they were exposed; those that are not shown are left out.
  for (const std::uint64_t root : projection.exposed_roots) {
    if (shown.contains(root)) scene.roots.push_back(root);
  }
  return scene;
}

namespace {

// The junction every connector of one n-ary connection (one origin, one
// first end, two or more of them) meets at, by edge position.
std::vector<std::optional<std::string>> connection_junctions(const std::vector<DiagramEdge>& edges) {
  // Groups connector positions by origin and first end. Edges 4 and 6, both of origin 12 and
  // source 3, share the junction "n:12>3"; a connector alone in its group gets none.
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::vector<std::size_t>> by_origin;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const std::string& kind = edges[i].kind;
    if (kind != "connector" && kind != "connection") continue;
    by_origin[{edges[i].origin, edges[i].source}].push_back(i);
  }
  std::vector<std::optional<std::string>> junction_of(edges.size());
  for (const auto& [key, members] : by_origin) {
    if (members.size() < 2) continue;
    for (const std::size_t i : members) {
      junction_of[i] = "n:" + std::to_string(key.first) + ">" + std::to_string(key.second);
    }
  }
  return junction_of;
}

// The port family of each edge: a family lists its connectors or the
// ports they join; an edge is of the family of its origin, a connector
// else of its source or target.
std::vector<std::optional<std::size_t>> edge_port_families(const Projection& projection) {
  const std::vector<DiagramEdge>& edges = projection.edges;
  // Maps each listed node index to its family's position. An index listed by several families ends
  // up with the last of them.
  std::unordered_map<std::uint64_t, std::size_t> family_of_origin;
  const std::vector<PortFamily>& families = projection.metadata.port_families;
  for (std::size_t f = 0; f < families.size(); ++f) {
    for (const std::uint64_t connector : families[f].connectors) family_of_origin[connector] = f;
  }
  std::vector<std::optional<std::size_t>> out(edges.size());
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const EdgeKind kind = edge_kind_of(edges[i].kind);
    const bool connector = kind == EdgeKind::Connector || kind == EdgeKind::Connection;
    // The origin is tried first, then source and target, and the first hit wins. If family 1 lists
    // node 8, a connection with origin 20 and source 8 gets family 1, while an edge of a
    // non-connector kind stops after its unlisted origin and gets none.
    for (const std::uint64_t end : {edges[i].origin, edges[i].source, edges[i].target}) {
      if (const auto family = family_of_origin.find(end); family != family_of_origin.end()) {
        out[i] = family->second;
        break;
      }
      if (!connector) break;
    }
  }
  return out;
}

// A family's label: its general types joined by " / ".
std::vector<std::string> port_family_labels(const Projection& projection) {
  // Holds one label per family at the family's own position, even an empty one, because edges look
  // labels up by family index.
  std::vector<std::string> labels;
  for (const PortFamily& family : projection.metadata.port_families) {
    std::string label;
    // A flag rather than a test for an empty label, so that the separator is still written after a
    // first type whose label is empty.
    bool first = true;
    for (const TypeReference& general : family.general) {
      if (!first) label += " / ";
      first = false;
      label += general.label;
    }
    labels.push_back(std::move(label));
  }
  return labels;
}

}  // namespace

// Turns the scene into prepared records, moving its texts out as it goes, so each scene record is
// used up once its loop has passed. An empty scene still gives a prepared view, just without nodes
// or edges.
PreparationOutcome prepare_interconnection_product(const DiagramProduct& product) {
  InterconnectionScene scene = collect_interconnection_scene(product);
  const Projection& projection = product.projection;
  PreparedViewRecord view;
  view.kind = DiagramViewKind::InterconnectionView;
  view.title = product.selected_view.name;

  // The ports of each part, in port-list order.
  std::unordered_map<std::uint64_t, std::vector<InterconnectionPort>> ports_of;
  // Has to finish before the part loop, which moves each carrier's whole port list into its node.
  for (ScenePort& port : scene.ports) {
    InterconnectionPort detail;
    detail.id = scene_node_id(port.index);
    detail.name = std::move(port.name);
    detail.direction = std::move(port.direction);
    detail.conjugated = port.conjugated;
    detail.semantic_id = std::move(port.semantic);
    detail.port_type = std::move(port.type_name);
    detail.location = std::move(port.location);
    detail.parent_id = scene_node_id(port.carrier);
    // Set for nested ports only; it names the outermost port of the chain, not the immediate
    // owner.
    if (port.bus) detail.bus_port_id = scene_node_id(*port.bus);
    ports_of[port.carrier].push_back(std::move(detail));
  }
  view.nodes.reserve(scene.parts.size());
  for (ScenePart& part : scene.parts) {
    PartNodeAttributes attributes;
    if (part.container) attributes.container_id = scene_node_id(*part.container);
    // Copied before the next line moves the text away; in the opposite order the qualified name
    // would be read from a moved-from string.
    attributes.qualified_name = part.semantic;
    attributes.semantic_id = std::move(part.semantic);
    attributes.part_type = std::move(part.type_name);
    if (auto owned = ports_of.find(part.index); owned != ports_of.end()) attributes.ports = std::move(owned->second);
    attributes.notation_role = part.role;
    PreparedNodeRecord node;
    node.id = scene_node_id(part.index);
    node.label = std::move(part.name);
    node.kind = std::move(part.display_kind);
    node.location = std::move(part.location);
    node.attributes = std::move(attributes);
    view.nodes.push_back(std::move(node));
  }

  const std::vector<DiagramEdge>& edges = projection.edges;
  const std::vector<DiagramNode>& nodes = projection.nodes;
  const std::vector<std::optional<std::string>> junctions = connection_junctions(edges);
  const std::vector<std::optional<std::size_t>> families = edge_port_families(projection);
  const std::vector<std::string> family_labels = port_family_labels(projection);
  view.edges.reserve(scene.connectors.size());
  for (SceneConnector& connector : scene.connectors) {
    // The position in the full edge list, not among the connectors. Edges left out of the scene
    // leave gaps, and the junctions, families and "e:<i>" ids all count by this position.
    const std::size_t i = connector.edge;
    ConnectorAttributes attributes;
    attributes.source_port_id = std::move(connector.source.port);
    attributes.target_port_id = std::move(connector.target.port);
    attributes.relation_type = edges[i].kind;
    // Copied while the label still holds its text, which the edge takes by move further down. A
    // flow without a label passes on none, though its edge then shows its kind.
    if (connector.flow) attributes.item_type = connector.label;
    if (edges[i].origin < nodes.size()) {
      // The owner of the origin node, which need not be one of the shown parts.
      if (const std::optional<std::uint64_t>& owner = nodes[static_cast<std::size_t>(edges[i].origin)].owner) {
        attributes.connector_owner = scene_node_id(*owner);
      }
    }
    if (families[i]) {
      attributes.port_family = *families[i];
      attributes.port_family_label = family_labels[*families[i]];
    }
    attributes.junction = junctions[i];
    PreparedEdgeRecord edge;
    edge.id = "e:" + std::to_string(i);
    edge.source = std::move(connector.source.node);
    edge.target = std::move(connector.target.node);
    edge.label = connector.label ? std::move(*connector.label) : edges[i].kind;
    edge.edge_kind = classify_relationship_style(edges[i].kind);
    edge.attributes = std::move(attributes);
    view.edges.push_back(std::move(edge));
  }

  // The selected root is the least of the candidates as texts.
  InterconnectionSceneMeta& meta = view.scene_meta.emplace<InterconnectionSceneMeta>();
  // Text order is not numeric order: roots 9 and 10 select "n:10", since "1" sorts before "9". The
  // candidates themselves keep the order of the scene's roots.
  for (const std::uint64_t root : scene.roots) {
    std::string id = scene_node_id(root);
    if (!meta.selected_root || id < *meta.selected_root) meta.selected_root = id;
    meta.root_candidates.push_back(std::move(id));
  }
  // In family order, so the port_family index of an edge also finds its label in this list.
  meta.port_families = family_labels;
  return {PreparationStatus::Prepared, {}, std::move(view)};
}

}  // namespace velmar::diagram
