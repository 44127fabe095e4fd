// Action-flow views of diagram products: the listed actions and control
// nodes as prepared nodes, the successions and flows between them as edges.

#include <algorithm>
#include <utility>

#include "product_paths.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/json_helpers.hpp"
#include "velmar/diagram/view/kind_names.hpp"
#include "velmar/diagram/view/shared_readers.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {


// The member an end of a flow leads to: the end itself when listed, else
// its listed owner with the end as the parameter.
struct FlowEnd {
  std::uint64_t node;
  std::optional<std::uint64_t> parameter;
};
std::optional<FlowEnd> resolve_flow_endpoint(const NodeIndexSet& listed, const JsonElements& nodes, std::uint64_t end) {
  if (listed.contains(end)) return FlowEnd{end, std::nullopt};
  if (end >= nodes.size()) return std::nullopt;
  const JsonValue& owner = json_member_or_null(nodes[static_cast<std::size_t>(end)], "owner");
  if (owner.kind() == JsonValue::Kind::Unsigned && listed.contains(owner.as_unsigned())) {
    return FlowEnd{owner.as_unsigned(), end};
  }
  return std::nullopt;
}

JsonValue parameter_id(const std::optional<std::uint64_t>& parameter) {
  return parameter ? JsonValue::string("n:" + std::to_string(*parameter)) : JsonValue::null();
}

}  // namespace

std::optional<JsonValue> prepare_action_flow_edge(const JsonValue& edge, std::size_t position, const NodeIndexSet& listed,
                                                  const JsonValue& product_nodes, const ProductContext& context) {
  const JsonValue& kind_text = json_member_or_null(edge, "kind");
  const EdgeKind kind = kind_text.kind() == JsonValue::Kind::String ? edge_kind_of(kind_text.as_string()) : EdgeKind::Other;
  if (kind != EdgeKind::Flow && kind != EdgeKind::Succession) return std::nullopt;
  const bool succession = kind == EdgeKind::Succession;
  const JsonValue& source = json_member_or_null(edge, "source");
  const JsonValue& target = json_member_or_null(edge, "target");
  if (source.kind() != JsonValue::Kind::Unsigned || target.kind() != JsonValue::Kind::Unsigned) return std::nullopt;
  const JsonElements nodes = json_elements(product_nodes);
  std::optional<FlowEnd> from = FlowEnd{source.as_unsigned(), std::nullopt};
  std::optional<FlowEnd> to = FlowEnd{target.as_unsigned(), std::nullopt};
  if (!succession) {
    from = resolve_flow_endpoint(listed, nodes, source.as_unsigned());
    if (!from) return std::nullopt;
    to = resolve_flow_endpoint(listed, nodes, target.as_unsigned());
    if (!to) return std::nullopt;
  }
  if (!listed.contains(from->node) || !listed.contains(to->node)) return std::nullopt;

  std::string label;
  const JsonValue& origin = json_member_or_null(edge, "origin");
  if (origin.kind() == JsonValue::Kind::Unsigned && origin.as_unsigned() < nodes.size()) {
    const JsonValue& guard =
        json_member_or_null(nodes[static_cast<std::size_t>(origin.as_unsigned())], "successionGuard");
    if (guard.kind() == JsonValue::Kind::String) label = "[" + guard.as_string() + "]";
  }
  const JsonValue& reference = json_member_or_null(edge, "reference");
  const JsonElements references = json_elements(context.references);

  JsonValue attributes = JsonValue::object();
  attributes.append_member("succession", JsonValue::boolean(succession));
  attributes.append_member("streamingFlow", JsonValue::boolean(!succession));
  attributes.append_member("sourceParameter", parameter_id(from->parameter));
  attributes.append_member("targetParameter", parameter_id(to->parameter));
  attributes.append_member("typedProjection", JsonValue::boolean(true));
  attributes.append_member("provenance", json_member_or_null(edge, "provenance"));
  attributes.append_member("sourceNavigation", context.resolve(json_member_or_null(edge, "navigation")));
  attributes.append_member("semanticReference", reference.kind() == JsonValue::Kind::Unsigned && reference.as_unsigned() < references.size()
                                                    ? references[static_cast<std::size_t>(reference.as_unsigned())]
                                                    : JsonValue::null());
  JsonValue prepared = JsonValue::object();
  prepared.append_member("id", JsonValue::string("e:" + std::to_string(position)));
  prepared.append_member("source", JsonValue::string("n:" + std::to_string(from->node)));
  prepared.append_member("target", JsonValue::string("n:" + std::to_string(to->node)));
  prepared.append_member("label", JsonValue::string(std::move(label)));
  prepared.append_member("attributes", std::move(attributes));
  return prepared;
}

PreparationOutcome prepare_action_flow_product(const JsonValue& input, const ProductContext& context) {
  const JsonValue& projection = json_member_or_null(input, "projection");
  const JsonValue& product_nodes = json_member_or_null(projection, "nodes");
  const JsonValue& product_edges = json_member_or_null(projection, "edges");
  const JsonValue& metadata = json_member_or_null(projection, "metadata");
  const JsonValue& actions = json_member_or_null(metadata, "actions");
  const JsonValue& control_nodes = json_member_or_null(metadata, "controlNodes");
  if (actions.kind() != JsonValue::Kind::Array || control_nodes.kind() != JsonValue::Kind::Array) {
    return {PreparationStatus::Failed, "action-flow metadata must include actions and controlNodes arrays", {}};
  }
  auto indices = read_action_flow_member_indices(actions, control_nodes, product_nodes.size());
  if (!indices) return {PreparationStatus::Failed, std::move(indices.error()), {}};
  std::vector<std::uint64_t> members = std::move(indices).value();
  std::sort(members.begin(), members.end());
  members.erase(std::unique(members.begin(), members.end()), members.end());
  const NodeIndexSet listed(members.begin(), members.end());

  const NodesByOwner owned = group_nodes_by_owner(product_nodes);
  const auto resolve = [&](const JsonValue& navigation) { return context.resolve(navigation); };
  const ActionFlowContext flow{product_nodes, context.references, resolve, listed, owned};
  JsonValue nodes = JsonValue::array();
  nodes.reserve(members.size());
  for (const std::uint64_t member : members) nodes.push_back(prepare_action_flow_node(flow, static_cast<std::size_t>(member)));

  JsonValue edges = JsonValue::array();
  const JsonElements edge_list = json_elements(product_edges);
  for (std::size_t i = 0; i < edge_list.size(); ++i) {
    if (auto edge = prepare_action_flow_edge(edge_list[i], i, listed, product_nodes, context)) edges.push_back(std::move(*edge));
  }

  JsonValue meta = JsonValue::object();
  meta.append_member("sceneKind", JsonValue::string("action-flow"));
  meta.append_member("layoutDirection", JsonValue::string("vertical"));
  meta.append_member("typedProjection", JsonValue::boolean(true));
  JsonValue view = JsonValue::object();
  view.append_member("title", JsonValue::string(context.title));
  view.append_member("view", JsonValue::string("action-flow-view"));
  view.append_member("nodes", std::move(nodes));
  view.append_member("edges", std::move(edges));
  view.append_member("meta", std::move(meta));
  return {PreparationStatus::Prepared, {}, std::move(view)};
}

}  // namespace velmar::diagram
