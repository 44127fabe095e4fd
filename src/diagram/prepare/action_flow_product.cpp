// Action-flow views of diagram products: the listed actions and control
// nodes as prepared nodes, the successions and flows between them as edges.

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>

#include "product_paths.hpp"
#include "velmar/diagram/prepare/preparation_pieces.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/json_helpers.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {

// The member an end of a flow leads to: the end itself when listed, else
// its listed owner with the end as the parameter.
struct FlowEnd {
  std::uint64_t node;
  std::optional<std::uint64_t> parameter;
};
std::optional<FlowEnd> resolve_flow_endpoint(const NodeIndexSet& listed, const std::vector<DiagramNode>& nodes,
                                             std::uint64_t end) {
  if (listed.contains(end)) return FlowEnd{end, std::nullopt};
  if (end >= nodes.size()) return std::nullopt;
  const std::optional<std::uint64_t>& owner = nodes[static_cast<std::size_t>(end)].owner;
  if (owner && listed.contains(*owner)) return FlowEnd{*owner, end};
  return std::nullopt;
}

JsonValue parameter_id(const std::optional<std::uint64_t>& parameter) {
  return parameter ? JsonValue::string("n:" + std::to_string(*parameter)) : JsonValue::null();
}

JsonValue provenance_text(Provenance provenance) {
  return JsonValue::string(std::string(provenance_names()[static_cast<std::size_t>(provenance)]));
}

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
JsonValue action_parameters(const std::vector<DiagramNode>& nodes, std::span<const std::size_t> owned,
                            std::span<const std::string_view> directions) {
  JsonValue out = JsonValue::array();
  for (const std::size_t i : owned) {
    const DiagramNode& node = nodes[i];
    if (node.metaclass == "PortUsage" || !node.direction || !node.name) continue;
    if (std::find(directions.begin(), directions.end(), std::string_view(*node.direction)) == directions.end()) continue;
    JsonValue parameter = JsonValue::object();
    parameter.append_member("id", JsonValue::string("n:" + std::to_string(i)));
    parameter.append_member("name", JsonValue::string(*node.name));
    parameter.append_member("direction", JsonValue::string(*node.direction));
    out.push_back(std::move(parameter));
  }
  return out;
}

}  // namespace

NodesByOwner group_nodes_by_owner(const std::vector<DiagramNode>& nodes) {
  NodesByOwner owned;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i].owner) owned[*nodes[i].owner].push_back(i);
  }
  return owned;
}

JsonValue prepare_action_flow_node(const ActionFlowContext& context, std::size_t index) {
  const std::vector<DiagramNode>& nodes = context.records.product.projection.nodes;
  const DiagramNode& node = nodes[index];
  JsonValue location = context.records.location(node.source);
  const std::vector<SemanticReference>& references = context.records.product.references;
  const SemanticReference* reference =
      node.reference < references.size() ? &references[static_cast<std::size_t>(node.reference)] : nullptr;
  std::string_view control;
  if (reference != nullptr && reference->kind == SemanticReference::Kind::QualifiedName) {
    if (reference->qualified_name == "Actions::Action::start") control = "initial";
    if (reference->qualified_name == "Actions::Action::done") control = "final";
  }

  JsonValue prepared = JsonValue::object();
  prepared.append_member("id", JsonValue::string("n:" + std::to_string(index)));
  prepared.append_member("label", JsonValue::string(control.empty() ? node.name.value_or(std::string(action_kind_word(node.metaclass)))
                                                                    : std::string()));
  prepared.append_member("kind", JsonValue::string(control.empty() ? node.metaclass : std::string(control)));
  prepared.append_member("uri", std::move(*location.find("uri")));
  prepared.append_member("range", std::move(*location.find("range")));

  // The nearest member among the owners, at most N steps up.
  JsonValue container = JsonValue::null();
  std::size_t current = index;
  for (std::size_t step = 0; step < nodes.size(); ++step) {
    const std::optional<std::uint64_t>& owner = nodes[current].owner;
    if (!owner || *owner >= nodes.size()) break;
    if (context.members.contains(*owner)) {
      container = JsonValue::string("n:" + std::to_string(*owner));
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
  attributes.append_member("semanticReference", context.records.reference(node.reference));
  attributes.append_member("notationRole",
                           JsonValue::string(std::string(notation_role_names()[static_cast<std::size_t>(node.notation_role)])));
  attributes.append_member("owner", node.owner ? JsonValue::unsigned_number(*node.owner) : JsonValue::null());
  attributes.append_member("containerId", std::move(container));
  attributes.append_member("inputs", action_parameters(nodes, candidates, kInputs));
  attributes.append_member("outputs", action_parameters(nodes, candidates, kOutputs));
  prepared.append_member("attributes", std::move(attributes));
  return prepared;
}

std::optional<JsonValue> prepare_action_flow_edge(const DiagramEdge& edge, std::size_t position, const NodeIndexSet& listed,
                                                  const ProductRecordsContext& context) {
  const EdgeKind kind = edge_kind_of(edge.kind);
  if (kind != EdgeKind::Flow && kind != EdgeKind::Succession) return std::nullopt;
  const bool succession = kind == EdgeKind::Succession;
  const std::vector<DiagramNode>& nodes = context.product.projection.nodes;
  std::optional<FlowEnd> from = FlowEnd{edge.source, std::nullopt};
  std::optional<FlowEnd> to = FlowEnd{edge.target, std::nullopt};
  if (!succession) {
    from = resolve_flow_endpoint(listed, nodes, edge.source);
    if (!from) return std::nullopt;
    to = resolve_flow_endpoint(listed, nodes, edge.target);
    if (!to) return std::nullopt;
  }
  if (!listed.contains(from->node) || !listed.contains(to->node)) return std::nullopt;

  std::string label;
  if (edge.origin < nodes.size()) {
    if (const std::optional<std::string>& guard = nodes[static_cast<std::size_t>(edge.origin)].succession_guard) {
      label = "[" + *guard + "]";
    }
  }

  JsonValue attributes = JsonValue::object();
  attributes.append_member("succession", JsonValue::boolean(succession));
  attributes.append_member("streamingFlow", JsonValue::boolean(!succession));
  attributes.append_member("sourceParameter", parameter_id(from->parameter));
  attributes.append_member("targetParameter", parameter_id(to->parameter));
  attributes.append_member("typedProjection", JsonValue::boolean(true));
  attributes.append_member("provenance", provenance_text(edge.provenance));
  // No navigation reads as a location of nothing.
  attributes.append_member("sourceNavigation", context.location(edge.navigation.value_or(UINT64_MAX)));
  attributes.append_member("semanticReference", context.reference(edge.reference));
  JsonValue prepared = JsonValue::object();
  prepared.append_member("id", JsonValue::string("e:" + std::to_string(position)));
  prepared.append_member("source", JsonValue::string("n:" + std::to_string(from->node)));
  prepared.append_member("target", JsonValue::string("n:" + std::to_string(to->node)));
  prepared.append_member("label", JsonValue::string(std::move(label)));
  prepared.append_member("attributes", std::move(attributes));
  return prepared;
}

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
  std::sort(members.begin(), members.end());
  members.erase(std::unique(members.begin(), members.end()), members.end());
  const NodeIndexSet listed(members.begin(), members.end());

  const NodesByOwner owned = group_nodes_by_owner(projection.nodes);
  const ActionFlowContext flow{context, listed, owned};
  JsonValue nodes = JsonValue::array();
  nodes.reserve(members.size());
  for (const std::uint64_t member : members) nodes.push_back(prepare_action_flow_node(flow, static_cast<std::size_t>(member)));

  JsonValue edges = JsonValue::array();
  for (std::size_t i = 0; i < projection.edges.size(); ++i) {
    if (auto edge = prepare_action_flow_edge(projection.edges[i], i, listed, context)) edges.push_back(std::move(*edge));
  }

  JsonValue meta = JsonValue::object();
  meta.append_member("sceneKind", JsonValue::string("action-flow"));
  meta.append_member("layoutDirection", JsonValue::string("vertical"));
  meta.append_member("typedProjection", JsonValue::boolean(true));
  JsonValue view = view_shell(product.selected_view.name, "action-flow-view", std::move(nodes), std::move(edges));
  view.append_member("meta", std::move(meta));
  return {PreparationStatus::Prepared, {}, untyped_prepared_view(std::move(view))};
}

}  // namespace velmar::diagram
