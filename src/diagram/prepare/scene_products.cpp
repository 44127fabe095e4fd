// State-transition views of diagram products: one state node per scene
// vertex, one edge per transition.

#include <array>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "product_paths.hpp"
#include "velmar/diagram/view/display_text.hpp"
#include "velmar/diagram/view/json_helpers.hpp"
#include "velmar/diagram/view/kind_names.hpp"

namespace velmar::diagram {


namespace {

// (owner, kind) as one key.
std::string owner_kind_key(std::uint64_t owner, std::string_view kind) {
  // The NUL byte keeps the two parts apart, since decimal digits cannot contain it. Without it,
  // owner 1 with kind "2x" and owner 12 with kind "x" would both read "12x".
  std::string key = std::to_string(owner);
  key += '\0';
  key += kind;
  return key;
}

// Gives a null pointer for a kind outside the three, so a caller must test the result before
// making a string view of it.
const char* binding_kind_of(std::string_view kind) {
  return kind == "entry" ? "entryActionBinding" : kind == "do" ? "doActionBinding" : kind == "exit" ? "exitActionBinding" : nullptr;
}

// The qualified name a reference index names, or the empty text.
std::string qualified_name_of(const DiagramProduct& product, std::uint64_t reference) {
  // The bound is tested on the 64-bit value, before the narrowing cast. An out-of-range index and
  // a reference of another kind both read as empty text.
  if (reference >= product.references.size()) return {};
  const SemanticReference& record = product.references[static_cast<std::size_t>(reference)];
  return record.kind == SemanticReference::Kind::QualifiedName ? record.qualified_name : std::string();
}

}  // namespace

// Every map is filled with try_emplace, so of several entries with one key the first in list order
// stays. The values are positions in the projection's nodes and pointers to its relationships, so
// the projection must outlive the index and its lists must not change while the index is in use.
StateSubactionIndex build_state_subaction_index(const Projection& projection) {
  StateSubactionIndex index;
  for (std::size_t i = 0; i < projection.nodes.size(); ++i) {
    const DiagramNode& node = projection.nodes[i];
    // A substring test: "StateDefinition" counts, and so does any other metaclass with "State" in
    // its name.
    if (node.metaclass.find("State") != std::string::npos) index.first_state_by_source.try_emplace(node.source, i);
    index.first_by_source.try_emplace(node.source, i);
    if (node.owner && node.state_subaction) {
      index.subaction_by_owner.try_emplace(owner_kind_key(*node.owner, *node.state_subaction), i);
    }
    index.first_by_reference.try_emplace(node.reference, i);
  }
  for (const DiagramRelationship& relationship : projection.relationships) {
    index.binding_by_source.try_emplace(owner_kind_key(relationship.source, relationship.kind), &relationship);
  }
  return index;
}

// Goes from the navigation source to the first state node there, then to the subaction of the
// given kind which that node owns. The label comes from the action's own name, else its first
// type, else the target of its binding. The result is empty when a step finds nothing or no source
// gives a name.
std::optional<StateSubactionName> state_subaction_name(const StateSubactionIndex& index, const DiagramProduct& product,
                                                       std::uint64_t navigation, std::string_view kind) {
  const std::vector<DiagramNode>& nodes = product.projection.nodes;
  const auto state = index.first_state_by_source.find(navigation);
  if (state == index.first_state_by_source.end()) return std::nullopt;
  const auto subaction = index.subaction_by_owner.find(owner_kind_key(state->second, kind));
  if (subaction == index.subaction_by_owner.end()) return std::nullopt;
  const DiagramNode& action = nodes[subaction->second];
  // The binding's target, when it resolves.
  const RelationshipTarget* bound = nullptr;
  if (const char* binding = binding_kind_of(kind); binding != nullptr) {
    if (const auto found = index.binding_by_source.find(owner_kind_key(subaction->second, binding));
        found != index.binding_by_source.end()) {
      // Only a target resolved to one node or one reference is used. Every other form leaves the
      // binding unset, as if there were none.
      const RelationshipTarget::Form form = found->second->target.form;
      if (form == RelationshipTarget::Form::ResolvedNode || form == RelationshipTarget::Form::ResolvedReference) {
        bound = &found->second->target;
      }
    }
  }
  const bool bound_reference = bound != nullptr && bound->form == RelationshipTarget::Form::ResolvedReference;
  if (action.name) {
    // A performed action is known by the name of what it performs.
    std::string qualified = qualified_name_of(product, action.reference);
    // The action's own reference comes first. The bound reference fills in only when that gave no
    // qualified name, and the label stays the action's name either way.
    if (qualified.empty() && bound_reference) qualified = qualified_name_of(product, bound->index);
    return StateSubactionName{*action.name, std::move(qualified), subaction->second};
  }
  if (!action.typing.types.empty()) {
    const TypeReference& type = action.typing.types.front();
    return StateSubactionName{type.label, qualified_name_of(product, type.reference), subaction->second};
  }
  if (bound == nullptr) return std::nullopt;
  if (!bound_reference) {
    // In this form the index is a position in the node list. A target without a name gives no
    // result, because there is no further source to fall back on.
    if (bound->index >= nodes.size() || !nodes[static_cast<std::size_t>(bound->index)].name) return std::nullopt;
    const DiagramNode& target = nodes[static_cast<std::size_t>(bound->index)];
    return StateSubactionName{*target.name, qualified_name_of(product, target.reference), subaction->second};
  }
  // What the binding's reference names: the first node of that reference,
  // else the reference's qualified name; a name read from the qualified
  // name alone is its last segment.
  const std::uint64_t reference = bound->index;
  // In this form the index is a position in the product's references, not in its nodes.
  std::string qualified = qualified_name_of(product, reference);
  std::string text;
  if (const auto first = index.first_by_reference.find(reference);
      first != index.first_by_reference.end() && nodes[first->second].name) {
    text = *nodes[first->second].name;
  } else if (reference < product.references.size() &&
             product.references[static_cast<std::size_t>(reference)].kind == SemanticReference::Kind::QualifiedName) {
    text = qualified;
  } else {
    return std::nullopt;
  }
  // Equal texts mean the label is the whole qualified name, so "Pkg::Motor::run" is cut after its
  // last "::" to "run". A name without "::" stays whole, and the qualified text itself is kept
  // uncut.
  if (text == qualified && !qualified.empty()) {
    if (const std::size_t cut = qualified.rfind("::"); cut != std::string::npos) text = qualified.substr(cut + 2);
  }
  return StateSubactionName{std::move(text), std::move(qualified), subaction->second};
}

// Hands the value back unchanged when it is below the count. With no vertices every index fails,
// and an index equal to the count fails too.
common::Result<std::uint64_t, std::string> read_vertex_index(std::uint64_t value, std::string_view key, std::uint64_t count) {
  if (value >= count) {
    return "state-transition " + std::string(key) + " index " + std::to_string(value) + " is out of range (" +
           std::to_string(count) + " vertices)";
  }
  return value;
}

// Trigger "go", guard "x > 0" and effect "run" give "go [x > 0] / run". The guard alone gives "[x
// > 0]" and the effect alone "/ run". The transition's own label is used only when all three are
// empty.
std::string compose_transition_label(std::string_view trigger, std::string_view guard, std::string_view effect,
                                     std::string_view own_label) {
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
  return std::string(own_label);
}

PreparationOutcome prepare_state_transition_product(const DiagramProduct& product) {
  const ProductRecordsContext context{product};
  const Projection& projection = product.projection;
  const std::vector<DiagramNode>& product_nodes = projection.nodes;
  const std::vector<StateVertex>& vertices = projection.scene.vertices;
  const StateSubactionIndex index = build_state_subaction_index(projection);
  // Nodes, containers and edge ends all take their ids from here, which is what makes them match.
  // Id "state-2" gives "state:state-2"; an empty id at position 2 gives "state:2".
  const auto vertex_id = [&](std::size_t position) {
    const std::string& id = vertices[position].id;
    return "state:" + (id.empty() ? std::to_string(position) : id);
  };
  const auto first_node_of = [&](const StateVertex& vertex) -> std::optional<std::size_t> {
    const auto found = index.first_by_source.find(vertex.navigation);
    if (found == index.first_by_source.end()) return std::nullopt;
    return found->second;
  };

  // The state vertex of each product node a "state" vertex navigates to
  // (a later vertex replaces an earlier one).
  std::unordered_map<std::size_t, std::string> state_ids;
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    if (vertices[i].kind != StateVertexKind::State) continue;
    if (const auto node = first_node_of(vertices[i])) state_ids[*node] = vertex_id(i);
  }

  // The entry action that is a machine's initial pseudo-state (`entry
  // action initial;`) is drawn as that vertex, not also as a line.
  std::unordered_set<std::size_t> initial_actions;
  for (const StateVertex& vertex : vertices) {
    if (vertex.kind != StateVertexKind::Initial) continue;
    if (const auto node = first_node_of(vertex)) initial_actions.insert(*node);
  }

  // The entry, do and exit names of every vertex, qualified where two
  // different actions read the same.
  constexpr std::array<const char*, 3> kSubactionKinds = {"entry", "do", "exit"};
  // Sized once and never resized, because `named` holds pointers to the elements.
  std::vector<std::array<std::optional<StateSubactionName>, 3>> subactions(vertices.size());
  std::vector<StateSubactionName*> named;
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    for (std::size_t k = 0; k < kSubactionKinds.size(); ++k) {
      subactions[i][k] = state_subaction_name(index, product, vertices[i].navigation, kSubactionKinds[k]);
      // Position 0 is "entry". The reset comes before the pointer is collected, so `named` holds
      // only names that are present, and a dropped action plays no part in the comparison of
      // names.
      if (k == 0 && subactions[i][k] && initial_actions.contains(subactions[i][k]->action)) subactions[i][k].reset();
      if (subactions[i][k]) named.push_back(&*subactions[i][k]);
    }
  }
  // Needs all names collected, and must run before the labels are moved into the node attributes
  // below.
  qualify_shared_subaction_names(named);

  PreparedViewRecord view;
  view.title = product.selected_view.name;
  view.kind = projection.kind;
  view.nodes.reserve(vertices.size());
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const StateVertex& vertex = vertices[i];
    StateNodeAttributes attributes;
    attributes.semantic_scene_id = vertex.id;
    // The nearest enclosing state vertex, at most N owner steps up.
    if (auto current = first_node_of(vertex)) {
      // The step limit ends the walk even when owners form a cycle. Each round steps up before it
      // looks, so the search begins at the owner and not at the vertex's own node.
      for (std::size_t step = 0; step < product_nodes.size(); ++step) {
        const std::optional<std::uint64_t>& owner = product_nodes[*current].owner;
        if (!owner || *owner >= product_nodes.size()) break;
        *current = static_cast<std::size_t>(*owner);
        if (const auto state = state_ids.find(*current); state != state_ids.end()) {
          attributes.container_id = state->second;
          break;
        }
      }
    }
    // A state definition reads as one («state def»), a state usage «state».
    if (const auto node = first_node_of(vertex); node && product_nodes[*node].metaclass == "StateDefinition") {
      attributes.state_definition = true;
    }
    // The order must follow kSubactionKinds, because both are read with the same k.
    std::optional<std::string>* names[] = {&attributes.entry, &attributes.do_action, &attributes.exit};
    for (std::size_t k = 0; k < kSubactionKinds.size(); ++k) {
      if (std::optional<StateSubactionName>& name = subactions[i][k]) *names[k] = std::move(name->label);
    }
    PreparedNodeRecord node;
    node.id = vertex_id(i);
    node.label = vertex.label;
    // The enum value is the position in the name table, so the two must keep the same order.
    node.kind = std::string(state_vertex_kind_names()[static_cast<std::size_t>(vertex.kind)]);
    node.location = context.prepared_location(vertex.navigation);
    node.attributes = std::move(attributes);
    view.nodes.push_back(std::move(node));
  }

  const std::vector<StateTransition>& transitions = projection.scene.transitions;
  for (std::size_t i = 0; i < transitions.size(); ++i) {
    const StateTransition& transition = transitions[i];
    // Both indexes are checked before use, since vertex_id reads the vertex list without a bounds
    // check. The source goes first, so its error is the one reported when both are out of range. A
    // failure returns an empty view, not the nodes built so far.
    auto source = read_vertex_index(transition.source, "source", vertices.size());
    if (!source) return {PreparationStatus::Failed, std::move(source.error()), {}};
    auto target = read_vertex_index(transition.target, "target", vertices.size());
    if (!target) return {PreparationStatus::Failed, std::move(target.error()), {}};
    // A feature with any status but Supported becomes empty text, which the label then leaves out.
    const auto supported = [](const ProjectionFeature& feature) {
      return feature.status == ProjectionFeature::Status::Supported ? feature.label : std::string();
    };
    TransitionAttributes attributes;
    attributes.semantic_scene_id = transition.id;
    attributes.transition_name = transition.label;
    attributes.self_loop = *source == *target;
    attributes.trigger = transition.trigger.status == TransitionTrigger::Status::Accept ? transition.trigger.label : std::string();
    attributes.guard = supported(transition.guard);
    attributes.effect = supported(transition.effect);
    attributes.provenance = std::string(provenance_names()[static_cast<std::size_t>(transition.provenance)]);
    attributes.source_navigation = context.prepared_location(transition.navigation);
    PreparedEdgeRecord edge;
    edge.id = "transition:" + std::to_string(i);
    edge.source = vertex_id(static_cast<std::size_t>(*source));
    edge.target = vertex_id(static_cast<std::size_t>(*target));
    // Composed while the attributes still hold their texts, as they are moved into the edge just
    // below. The temporary string from value_or lives until the call has returned, so viewing it
    // is fine.
    edge.label = compose_transition_label(attributes.trigger, attributes.guard, attributes.effect, transition.label.value_or(""));
    edge.edge_kind = "transition";
    edge.attributes = std::move(attributes);
    view.edges.push_back(std::move(edge));
  }

  BehaviorSceneMeta& meta = view.scene_meta.emplace<BehaviorSceneMeta>();
  meta.scene_kind = std::string(scene_kind_name(projection.kind));
  meta.state_transition = true;
  // The frame is optional; without one the meta record's frame is left as it was constructed.
  if (const std::optional<StateFrame>& scene_frame = projection.scene.frame) {
    meta.frame = StateFrameMeta{scene_frame->id, scene_frame->label, scene_frame->navigation};
  }
  meta.layout_direction = "auto";
  return {PreparationStatus::Prepared, {}, std::move(view)};
}

}  // namespace velmar::diagram
