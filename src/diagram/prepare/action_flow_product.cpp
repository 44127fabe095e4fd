// Action-flow views of diagram products: the listed actions and control
// nodes as prepared nodes, the successions and flows between them as edges.

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "product_paths.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/json_helpers.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {


namespace {

// The member an end of a flow leads to: the end itself when listed, else
// its listed owner with the end as the parameter.
struct FlowEnd {
  // Index of the node the edge is attached to.
  std::uint64_t node;
  // Index of the original end when the edge was moved up to its owner; unset when the end is
  // itself the node.
  std::optional<std::uint64_t> parameter;
};
// Looks one owner up and no further. With 4 listed, node 9 owned by 4 and node 12 owned by 9, end
// 4 gives node 4, end 9 gives node 4 with parameter 9, and end 12 gives nothing, so its flow is
// dropped.
std::optional<FlowEnd> resolve_flow_endpoint(const NodeIndexSet& listed, const std::vector<DiagramNode>& nodes,
                                             std::uint64_t end) {
  if (listed.contains(end)) return FlowEnd{end, std::nullopt};
  // Edge ends come from the product unchecked, so the range test must precede the indexing below.
  if (end >= nodes.size()) return std::nullopt;
  const std::optional<std::uint64_t>& owner = nodes[static_cast<std::size_t>(end)].owner;
  if (owner && listed.contains(*owner)) return FlowEnd{*owner, end};
  return std::nullopt;
}

// Uses the same "n:" form as the ids from action_parameters, so an edge's parameter can be matched
// to an input or output of its node.
std::optional<std::string> parameter_id(const std::optional<std::uint64_t>& parameter) {
  return parameter ? std::optional<std::string>("n:" + std::to_string(*parameter)) : std::nullopt;
}

// Word shown for an action without a name. Other metaclasses give an empty view, and a nameless
// node of such a kind gets an empty label.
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

// The parameters among the nodes an action owns (`owned`, ascending): no
// port, with a name and one of `directions`, {"id", "name", "direction"}.
std::vector<ActionParameter> action_parameters(const std::vector<DiagramNode>& nodes, std::span<const std::size_t> owned,
                                               std::span<const std::string_view> directions) {
  std::vector<ActionParameter> out;
  for (const std::size_t i : owned) {
    const DiagramNode& node = nodes[i];
    if (node.metaclass == "PortUsage" || !node.direction || !node.name) continue;
    if (std::find(directions.begin(), directions.end(), std::string_view(*node.direction)) == directions.end()) continue;
    out.push_back(ActionParameter{"n:" + std::to_string(i), *node.name, *node.direction});
  }
  return out;
}

}  // namespace

// Maps an owner's index to the nodes it directly owns, in one pass, so that preparing a node need
// not scan the whole list for its parameters. The rising index keeps each list ascending. Nodes
// without an owner are left out.
NodesByOwner group_nodes_by_owner(const std::vector<DiagramNode>& nodes) {
  NodesByOwner owned;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].owner) owned[*nodes[i].owner].push_back(i);
  }
  return owned;
}

// `index` must be within the node list, as it is used without a test; prepare_action_flow_product
// checks the members before calling.
PreparedNodeRecord prepare_action_flow_node(const ActionFlowContext& context, std::size_t index) {
  const std::vector<DiagramNode>& nodes = context.records.product.projection.nodes;
  const DiagramNode& node = nodes[index];
  const std::vector<SemanticReference>& references = context.records.product.references;
  const SemanticReference* reference =
      node.reference < references.size() ? &references[static_cast<std::size_t>(node.reference)] : nullptr;
  // Start and done are recognised by the qualified name they refer to, not by their metaclass.
  // They become the kinds "initial" and "final" with an empty label; for other nodes `control`
  // stays empty and the metaclass is the kind.
  std::string_view control;
  if (reference != nullptr && reference->kind == SemanticReference::Kind::QualifiedName) {
    if (reference->qualified_name == "Actions::Action::start") control = "initial";
    if (reference->qualified_name == "Actions::Action::done") control = "final";
  }

  PreparedNodeRecord prepared;
  prepared.id = "n:" + std::to_string(index);
  // The node's own name wins over the action word: a SendActionUsage without a name is labelled
  // "send".
  prepared.label = control.empty() ? node.name.value_or(std::string(action_kind_word(node.metaclass))) : std::string();
  prepared.kind = control.empty() ? node.metaclass : std::string(control);
  prepared.location = context.records.prepared_location(node.source);
  ActionNodeAttributes& attributes = prepared.attributes.emplace<ActionNodeAttributes>();

  // The nearest member among the owners, at most N steps up.
  std::size_t current = index;
  // The step limit ends the walk even if the owners form a cycle. Owners that are not members are
  // passed over: with members 2 and 7, node 7 owned by 5 and 5 owned by 2, the container is "n:2".
  for (std::size_t step = 0; step < nodes.size(); ++step) {
    const std::optional<std::uint64_t>& owner = nodes[current].owner;
    if (!owner || *owner >= nodes.size()) break;
    if (context.members.contains(*owner)) {
      attributes.container_id = "n:" + std::to_string(*owner);
      break;
    }
    current = static_cast<std::size_t>(*owner);
  }

  // An "inout" parameter is listed with the inputs and not repeated among the outputs.
  static constexpr std::string_view kInputs[] = {"in", "inout"};
  static constexpr std::string_view kOutputs[] = {"out"};
  const auto owned = context.owned.find(index);
  // A node that owns nothing has no entry in the map, and an empty span then gives empty inputs
  // and outputs.
  const std::span<const std::size_t> candidates =
      owned == context.owned.end() ? std::span<const std::size_t>() : std::span<const std::size_t>(owned->second);

  attributes.semantic_reference = context.records.reference(node.reference);
  attributes.notation_role = node.notation_role;
  attributes.owner = node.owner;
  attributes.inputs = action_parameters(nodes, candidates, kInputs);
  attributes.outputs = action_parameters(nodes, candidates, kOutputs);
  return prepared;
}

// Gives no value for an edge that the view does not draw: one of another kind, or one with an end
// that leads to no listed node.
std::optional<PreparedEdgeRecord> prepare_action_flow_edge(const DiagramEdge& edge, std::size_t position, const NodeIndexSet& listed,
                                                  const ProductRecordsContext& context) {
  const EdgeKind kind = edge_kind_of(edge.kind);
  if (kind != EdgeKind::Flow && kind != EdgeKind::Succession) return std::nullopt;
  const bool succession = kind == EdgeKind::Succession;
  const std::vector<DiagramNode>& nodes = context.product.projection.nodes;
  // A succession joins the nodes themselves, so its ends are taken as they are and never moved to
  // an owner. A flow may end at a parameter and goes through resolve_flow_endpoint.
  std::optional<FlowEnd> from = FlowEnd{edge.source, std::nullopt};
  std::optional<FlowEnd> to = FlowEnd{edge.target, std::nullopt};
  if (!succession) {
    from = resolve_flow_endpoint(listed, nodes, edge.source);
    if (!from) return std::nullopt;
    to = resolve_flow_endpoint(listed, nodes, edge.target);
    if (!to) return std::nullopt;
  }
  // Decides for successions, whose ends have not been tested yet; resolved flow ends are listed
  // already.
  if (!listed.contains(from->node) || !listed.contains(to->node)) return std::nullopt;

  std::string label;
  // The guard is read from the node the edge originates from, and an origin outside the node list
  // means no guard. A guard of x > 0 is labelled "[x > 0]".
  if (edge.origin < nodes.size()) {
    if (const std::optional<std::string>& guard = nodes[static_cast<std::size_t>(edge.origin)].succession_guard) {
      label = "[" + *guard + "]";
    }
  }

  ActionFlowEdgeAttributes attributes;
  attributes.succession = succession;
  attributes.source_parameter = parameter_id(from->parameter);
  attributes.target_parameter = parameter_id(to->parameter);
  // The enumerator's value is the index, so the name table must follow the order of the
  // enumerators and cover them all.
  attributes.provenance = std::string(provenance_names()[static_cast<std::size_t>(edge.provenance)]);
  // No navigation reads as a location of nothing.
  attributes.source_navigation = context.prepared_location(edge.navigation.value_or(UINT64_MAX));
  attributes.semantic_reference = context.reference(edge.reference);
  PreparedEdgeRecord prepared;
  // The number is the edge's place in the projection, not among the edges kept: if edge 1 of three
  // is dropped, the ids are "e:0" and "e:2".
  prepared.id = "e:" + std::to_string(position);
  prepared.source = "n:" + std::to_string(from->node);
  prepared.target = "n:" + std::to_string(to->node);
  prepared.label = std::move(label);
  prepared.attributes = std::move(attributes);
  return prepared;
}

// Collects the members, then prepares nodes and edges. A member index out of range fails the whole
// product before anything is prepared, which is what lets the later steps index nodes by member
// directly.
PreparationOutcome prepare_action_flow_product(const DiagramProduct& product) {
  const ProductRecordsContext context{product};
  const Projection& projection = product.projection;
  std::vector<std::uint64_t> members;
  for (const std::vector<std::uint64_t>* list : {&projection.metadata.actions, &projection.metadata.control_nodes}) {
    for (const std::uint64_t member : *list) {
      if (member >= projection.nodes.size()) {
        return {PreparationStatus::Failed, "action-flow member index " + std::to_string(member) + " is out of range", {}};
      }
      members.push_back(member);
    }
  }
  // A node may appear in both lists, and std::unique removes adjacent duplicates, hence the sort
  // first. Actions 5, 2 and control nodes 2, 9 give 2, 5, 9, which is also the order of the
  // prepared nodes.
  std::sort(members.begin(), members.end());
  members.erase(std::unique(members.begin(), members.end()), members.end());
  const NodeIndexSet listed(members.begin(), members.end());

  const NodesByOwner owned = group_nodes_by_owner(projection.nodes);
  const ActionFlowContext flow{context, listed, owned};
  PreparedViewRecord view;
  view.title = product.selected_view.name;
  view.kind = DiagramViewKind::ActionFlowView;
  view.nodes.reserve(members.size());
  for (const std::uint64_t member : members) view.nodes.push_back(prepare_action_flow_node(flow, static_cast<std::size_t>(member)));
  // Undrawn edges are skipped without an error; `i` is passed on because the edge's id is built
  // from it.
  for (std::size_t i = 0; i < projection.edges.size(); ++i) {
    if (auto edge = prepare_action_flow_edge(projection.edges[i], i, listed, context)) view.edges.push_back(std::move(*edge));
  }
  BehaviorSceneMeta& meta = view.scene_meta.emplace<BehaviorSceneMeta>();
  meta.scene_kind = "action-flow";
  meta.layout_direction = "vertical";
  meta.typed_projection = true;
  return {PreparationStatus::Prepared, {}, std::move(view)};
}

}  // namespace velmar::diagram
