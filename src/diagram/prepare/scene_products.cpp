// State-transition views of diagram products: one state node per scene
// vertex, one edge per transition.

#include <array>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "product_paths.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/json_helpers.hpp"

namespace velmar::diagram {

using common::JsonValue;

namespace {


std::string status_label(const JsonValue& record, std::string_view status) {
  return stringify_optional_json_value_or(record.find("status"), "") == status
             ? stringify_optional_json_value_or(record.find("label"), "")
             : std::string();
}

}  // namespace

common::Result<std::uint64_t, std::string> read_vertex_index(const JsonValue& transition, std::string_view key,
                                                             std::uint64_t count) {
  const JsonValue& value = json_member_or_null(transition, key);
  if (value.kind() != JsonValue::Kind::Unsigned) {
    return "state-transition " + std::string(key) + " must be a vertex index, got " + common::write_json_compact(value);
  }
  if (value.as_unsigned() >= count) {
    return "state-transition " + std::string(key) + " index " + std::to_string(value.as_unsigned()) + " is out of range (" +
           std::to_string(count) + " vertices)";
  }
  return value.as_unsigned();
}

std::string compose_transition_label(std::string_view trigger, std::string_view guard, std::string_view effect,
                                     const JsonValue& own_label) {
  std::string label(trigger);
  if (!guard.empty()) {
    if (!label.empty()) label += ' ';
    label += '[';
    label += guard;
    label += ']';
  }
  if (!label.empty()) {
    if (!effect.empty()) {
      label += " / ";
      label += effect;
    }
    return label;
  }
  if (!effect.empty()) return "/ " + std::string(effect);
  return stringify_json_value_or(own_label, "");
}

PreparationOutcome prepare_state_transition_product(const JsonValue& input, const ProductContext& context) {
  const JsonValue& projection = json_member_or_null(input, "projection");
  const JsonValue& product_nodes = json_member_or_null(projection, "nodes");
  const JsonValue& scene = json_member_or_null(projection, "scene");
  const JsonValue& vertices = json_member_or_null(scene, "vertices");
  const JsonValue& transitions = json_member_or_null(scene, "transitions");
  if (stringify_json_value_or(json_member_or_null(scene, "kind"), "") != "state-transition" ||
      vertices.kind() != JsonValue::Kind::Array || transitions.kind() != JsonValue::Kind::Array) {
    return {};
  }
  const StateSubactionIndex index = build_state_subaction_index(product_nodes, projection);
  const JsonElements node_list = json_elements(product_nodes);
  const JsonElements vertex_list = json_elements(vertices);
  const auto vertex_id = [&](std::size_t position) {
    std::string id = stringify_optional_json_value_or(vertex_list[position].find("id"), "");
    return "state:" + (id.empty() ? std::to_string(position) : id);
  };
  const auto first_node_of = [&](const JsonValue& vertex) -> std::optional<std::size_t> {
    const auto found = index.first_by_source.find(canonical_json_text(vertex.find("navigation")));
    if (found == index.first_by_source.end()) return std::nullopt;
    return found->second;
  };

  // The state vertex of each product node a "state" vertex navigates to
  // (a later vertex replaces an earlier one).
  std::unordered_map<std::size_t, std::string> state_ids;
  for (std::size_t i = 0; i < vertex_list.size(); ++i) {
    if (stringify_optional_json_value_or(vertex_list[i].find("kind"), "") != "state") continue;
    if (const auto node = first_node_of(vertex_list[i])) state_ids[*node] = vertex_id(i);
  }

  // The entry action that is a machine's initial pseudo-state (`entry
  // action initial;`) is drawn as that vertex, not also as a line.
  std::unordered_set<std::size_t> initial_actions;
  for (const JsonValue& vertex : vertex_list) {
    if (stringify_optional_json_value_or(vertex.find("kind"), "") != "initial") continue;
    if (const auto node = first_node_of(vertex)) initial_actions.insert(*node);
  }

  // The entry, do and exit names of every vertex, qualified where two
  // different actions read the same.
  constexpr std::array<const char*, 3> kSubactionKinds = {"entry", "do", "exit"};
  std::vector<std::array<std::optional<StateSubactionName>, 3>> subactions(vertex_list.size());
  std::vector<StateSubactionName*> named;
  for (std::size_t i = 0; i < vertex_list.size(); ++i) {
    for (std::size_t k = 0; k < kSubactionKinds.size(); ++k) {
      subactions[i][k] = state_subaction_name(index, product_nodes, context.references, vertex_list[i], kSubactionKinds[k]);
      if (k == 0 && subactions[i][k] && initial_actions.contains(subactions[i][k]->action)) subactions[i][k].reset();
      if (subactions[i][k]) named.push_back(&*subactions[i][k]);
    }
  }
  qualify_shared_subaction_names(named);

  JsonValue nodes = JsonValue::array();
  nodes.reserve(vertex_list.size());
  for (std::size_t i = 0; i < vertex_list.size(); ++i) {
    const JsonValue& vertex = vertex_list[i];
    const JsonValue location = context.resolve(json_member_or_null(vertex, "navigation"));
    // The nearest enclosing state vertex, at most N owner steps up.
    JsonValue container = JsonValue::null();
    if (auto current = first_node_of(vertex)) {
      for (std::size_t step = 0; step < node_list.size(); ++step) {
        const JsonValue& owner = json_member_or_null(node_list[*current], "owner");
        if (owner.kind() != JsonValue::Kind::Unsigned || owner.as_unsigned() >= node_list.size()) break;
        *current = static_cast<std::size_t>(owner.as_unsigned());
        if (const auto state = state_ids.find(*current); state != state_ids.end()) {
          container = JsonValue::string(state->second);
          break;
        }
      }
    }
    JsonValue attributes = JsonValue::object();
    attributes.append_member("semanticSceneId", json_member_or_null(vertex, "id"));
    attributes.append_member("containerId", std::move(container));
    // A state definition reads as one («state def»), a state usage «state».
    if (const auto node = first_node_of(vertex);
        node && stringify_optional_json_value_or(node_list[*node].find("metaclass"), "") == "StateDefinition") {
      attributes.append_member("stateDefinition", JsonValue::boolean(true));
    }
    for (std::size_t k = 0; k < kSubactionKinds.size(); ++k) {
      std::optional<StateSubactionName>& name = subactions[i][k];
      attributes.append_member(kSubactionKinds[k], name ? JsonValue::string(std::move(name->label)) : JsonValue::null());
    }
    JsonValue node = JsonValue::object();
    node.append_member("id", JsonValue::string(vertex_id(i)));
    node.append_member("label", JsonValue::string(stringify_optional_json_value_or(vertex.find("label"), "")));
    node.append_member("kind", JsonValue::string(stringify_optional_json_value_or(vertex.find("kind"), "state")));
    node.append_member("uri", json_member_or_null(location, "uri"));
    node.append_member("range", json_member_or_null(location, "range"));
    node.append_member("attributes", std::move(attributes));
    nodes.push_back(std::move(node));
  }

  JsonValue edges = JsonValue::array();
  const JsonElements transition_list = json_elements(transitions);
  for (std::size_t i = 0; i < transition_list.size(); ++i) {
    const JsonValue& transition = transition_list[i];
    auto source = read_vertex_index(transition, "source", vertex_list.size());
    if (!source) return {PreparationStatus::Failed, std::move(source.error()), {}};
    auto target = read_vertex_index(transition, "target", vertex_list.size());
    if (!target) return {PreparationStatus::Failed, std::move(target.error()), {}};
    const std::string trigger = status_label(json_member_or_null(transition, "trigger"), "accept");
    const std::string guard = status_label(json_member_or_null(transition, "guard"), "supported");
    const std::string effect = status_label(json_member_or_null(transition, "effect"), "supported");
    JsonValue attributes = JsonValue::object();
    attributes.append_member("semanticSceneId", json_member_or_null(transition, "id"));
    attributes.append_member("transitionName", json_member_or_null(transition, "label"));
    attributes.append_member("relationType", JsonValue::string("transition"));
    attributes.append_member("selfLoop", JsonValue::boolean(*source == *target));
    attributes.append_member("trigger", JsonValue::string(trigger));
    attributes.append_member("guard", JsonValue::string(guard));
    attributes.append_member("effect", JsonValue::string(effect));
    attributes.append_member("provenance", json_member_or_null(transition, "provenance"));
    attributes.append_member("sourceNavigation", context.resolve(json_member_or_null(transition, "navigation")));
    JsonValue edge = JsonValue::object();
    edge.append_member("id", JsonValue::string("transition:" + std::to_string(i)));
    edge.append_member("source", json_member_or_null(nodes.at(static_cast<std::size_t>(*source)), "id"));
    edge.append_member("target", json_member_or_null(nodes.at(static_cast<std::size_t>(*target)), "id"));
    edge.append_member("label", JsonValue::string(compose_transition_label(trigger, guard, effect,
                                                                            json_member_or_null(transition, "label"))));
    edge.append_member("edgeKind", JsonValue::string("transition"));
    edge.append_member("attributes", std::move(attributes));
    edges.push_back(std::move(edge));
  }

  JsonValue meta = JsonValue::object();
  meta.append_member("sceneKind", json_member_or_null(scene, "kind"));
  meta.append_member("frame", json_member_or_null(scene, "frame"));
  meta.append_member("layoutDirection", JsonValue::string("auto"));
  JsonValue view = JsonValue::object();
  view.append_member("title", JsonValue::string(context.title));
  view.append_member("view", JsonValue::string(context.view_kind));
  view.append_member("nodes", std::move(nodes));
  view.append_member("edges", std::move(edges));
  view.append_member("meta", std::move(meta));
  return {PreparationStatus::Prepared, {}, std::move(view)};
}

}  // namespace velmar::diagram
