// The scene of a projection, tagged by the view kind: the frame, vertices
// and transitions of a state-transition view; the lifelines and messages of
// a sequence view, in the order their events' successions give, with a
// witness for every ordering cycle. Searches are breadth first over ordered
// maps, so ties follow their order.

#include <algorithm>
#include <deque>
#include <map>
#include <set>

#include "lower/kinds.hpp"
#include "publication/diagram/orderings.hpp"
#include "publication/diagram/projection_state.hpp"
#include "publication/diagram/vocabulary.hpp"
#include "velmar/sysml_resolution/publication/facade.hpp"

namespace velmar::sysml_resolution::model::diagram {

namespace scenes_impl {

using Path = DiagramOccurrenceIdentity;

// The range test must come first, so that a kind outside the metaclass table conforms to nothing
// instead of being looked up.
bool conforms(MetaclassKind kind, MetaclassKind target) {
  return kind < sysml_source::kMetaclassCount && sysml_source::metaclass_conforms(kind, target);
}

// ---- state-transition views

bool named(const ProjectionState& s, std::uint32_t ordinal, std::string_view name) {
  const auto* text = s.name_of(ordinal);
  return text != nullptr && *text && **text == name;
}

// The library's `done` of an action or state action.
bool is_library_done_feature(const ProjectionState& s, std::uint32_t ordinal) {
  // Three levels of names decide: `done` in `Action` in `Actions`, or `done` in `StateAction` in
  // `States`. An owner of 0 means there is none, and ends the climb with false.
  if (!named(s, ordinal, "done")) return false;
  const index::ElementSummary* feature = s.tables.summary(ordinal);
  if (feature == nullptr || feature->owner == 0) return false;
  const index::ElementSummary* owner = s.tables.summary(feature->owner);
  if (owner == nullptr || owner->owner == 0 || s.tables.summary(owner->owner) == nullptr) return false;
  return (named(s, feature->owner, "Action") && named(s, owner->owner, "Actions")) ||
         (named(s, feature->owner, "StateAction") && named(s, owner->owner, "States"));
}

// The text an unnamed effect is written as (`send new Start() to c`);
// empty when its source is not at hand. Given the transition itself, its
// effect is the action it owns that is not its trigger.
std::string written_effect(const ProjectionState& s, std::uint32_t ordinal) {
  const auto e = publication::element_of_ordinal(s.publication, ordinal);
  const auto& elements = s.publication.model().tables.elements;
  if (!e || *e >= elements.size()) return {};
  std::uint32_t effect = ordinal;
  if (lower::metaclass_kind_of(elements[*e].kind) == meta::kTransitionUsage) {
    // For a transition the search starts from no effect. The loop does not stop at a match, so of
    // several actions that are not the trigger the last in the row is used.
    effect = 0;
    for (const std::uint32_t m : s.publication.index().elements->children_by_owner.row(*e)) {
      if (m == *e || m >= elements.size()) continue;
      if (!conforms(lower::metaclass_kind_of(elements[m].kind), meta::kActionUsage)) continue;
      if (element_membership_role(s.publication, m).first == index::kTransitionTriggerRole) continue;
      effect = publication::ordinal_of_element(s.publication, m);
    }
  }
  std::string out = element_written_text(s.publication, effect);
  // An effect declared in its transition spans the transition: what it
  // says lies between `do` and the transition's `then`.
  if (const std::size_t at = out.starts_with("do ") ? 0 : out.find(" do "); at != std::string::npos) {
    out.erase(0, at == 0 ? 3 : at + 4);
    if (const std::size_t then = out.rfind(" then "); then != std::string::npos) out.erase(then);
  }
  return out;
}

// Turns edges into the transition entries of a scene. It indexes the nodes by their parent's steps
// once, so that the effect of a transition can be found among its children without a scan per
// edge.
class TransitionRecords {
 public:
  explicit TransitionRecords(const ProjectionState& s) : s_(s) {
    for (std::uint32_t i = 0; i < s.nodes.size(); ++i) {
      if (s.nodes[i].parent) children_[s.nodes[i].parent->steps].push_back(i);
    }
    for (auto& [path, list] : children_) {
      // Rank order makes the choice in of_edge definite when several children have an effect: the
      // one ranked first is taken.
      std::stable_sort(list.begin(), list.end(),
                       [&](std::uint32_t a, std::uint32_t b) { return s.key_rank[a] < s.key_rank[b]; });
    }
  }

  // Empty when the edge's node position is out of range, and the caller then skips the edge. An
  // initial edge gets no trigger, but its guard and effect are filled in like those of a
  // transition.
  std::optional<StateTransitionEntry> of_edge(const ProjectedEdge& edge) const {
    if (edge.node_position >= s_.nodes.size()) return std::nullopt;
    const DiagramOccurrence& occurrence = s_.nodes[edge.node_position];
    const auto rels = s_.relationships_of(edge.node_position);
    StateTransitionEntry out;
    const bool initial = edge.kind == edge_kind::kInitial;
    if (!initial) {
      const ProjectedRelationship* trigger = first_of(rels, rel::kTransitionTrigger);
      out.trigger = trigger != nullptr ? endpoint(*trigger, occurrence, std::nullopt)
                                       : transition_trigger_lookup(s_.publication, occurrence.element);
    }
    if (occurrence.guard.state == SuccessionGuard::State::Text) {
      out.guard = TransitionGuard{occurrence.element, occurrence.guard.text, occurrence.location};
    } else if (occurrence.guard.state == SuccessionGuard::State::Else) {
      out.guard = TransitionGuard{occurrence.element, "else", occurrence.location};
    }
    // An effect relationship of the transition itself wins over those of its children. For a
    // child, its element is passed along so that endpoint can prefer the child's name to that of
    // the target.
    if (const ProjectedRelationship* effect = first_of(rels, rel::kTransitionEffect)) {
      out.effect = endpoint(*effect, occurrence, std::nullopt);
    } else if (const auto found = children_.find(occurrence.occurrence.steps); found != children_.end()) {
      for (const std::uint32_t child : found->second) {
        if (const ProjectedRelationship* effect = first_of(s_.relationships_of(child), rel::kTransitionEffect)) {
          out.effect = endpoint(*effect, occurrence, s_.nodes[child].element);
          break;
        }
      }
    }
    out.location = edge.location.present ? edge.location : occurrence.location;
    out.transition = occurrence.element;
    out.name = occurrence.name;
    out.label = occurrence.label;
    out.source_element = edge.source_element;
    out.target_element = edge.target_element;
    out.origin = edge.node_position;
    out.is_edge = !initial;
    out.marked = edge.flag;
    return out;
  }

 private:
  static const ProjectedRelationship* first_of(std::span<const ProjectedRelationship> rels, std::uint8_t kind) {
    for (const ProjectedRelationship& r : rels) {
      if (r.kind == kind) return &r;
    }
    return nullptr;
  }

  std::string name(std::uint32_t ordinal) const {
    const auto* text = s_.name_of(ordinal);
    return text != nullptr && *text ? **text : std::string();
  }

  // The end a relationship gives: its element with its name (an effect of
  // a child: the child's name when it has one), or why there is none.
  TransitionEndpoint endpoint(const ProjectedRelationship& r, const DiagramOccurrence& occurrence,
                              std::optional<std::uint32_t> child) const {
    TransitionEndpoint out;
    switch (r.target.form) {
      case target_form::kOne:
      case target_form::kSeveral:
      case target_form::kElement: {
        out.kind = 1;
        // With several occurrences the first one gives the element. The kinds set in this switch
        // are 1 for an end that was found, 2 unresolved, 3 ambiguous and 4 for the remaining
        // forms.
        out.element = r.target.form == target_form::kElement ? r.target.element : last_step(r.target.occurrences.front());
        out.name = child && s_.name_of(*child) != nullptr && *s_.name_of(*child) ? name(*child) : name(out.element);
        // An effect without a name reads as it is written.
        if (out.name.empty() && r.kind == rel::kTransitionEffect) out.name = written_effect(s_, out.element);
        out.location = r.location.present ? r.location : occurrence.location;
        break;
      }
      case target_form::kAmbiguous: out.kind = 3; break;
      case target_form::kUnresolved: out.kind = 2; break;
      default: out.kind = 4; break;
    }
    return out;
  }

  const ProjectionState& s_;
  // Keyed by the steps of the parent occurrence, not by its element, so two occurrences of one
  // transition keep their children apart.
  std::map<std::vector<std::uint32_t>, std::vector<std::uint32_t>> children_;
};

void state_transition_scene(const ProjectionState& s, ProjectionScene& scene) {
  scene.frame = s.roots.empty() ? 0 : s.roots.front();
  std::set<std::uint32_t> initial;
  for (const ProjectedEdge& edge : s.edges) {
    // The source of an initial edge is the node that declares the initial state, so these are the
    // elements drawn as vertex kind 0.
    if (edge.kind == edge_kind::kInitial) initial.insert(edge.source_element);
  }
  for (const DiagramOccurrence& node : s.nodes) {
    if (!node.location.present) continue;
    // Tested before the metaclass, so a state that is also the source of an initial edge becomes
    // kind 0 and not 1. Kind 2 is the library's `done`.
    if (initial.contains(node.element)) {
      scene.vertices.push_back({node.element, node.location, 0});
    } else if (node.metaclass == meta::kStateUsage || node.metaclass == meta::kExhibitStateUsage ||
               // A state definition among others in the view is a state
               // (its own states inside it); the one a view shows is its frame.
               (node.metaclass == sysml_source::metaclass::StateDefinition && node.element != scene.frame)) {
      scene.vertices.push_back({node.element, node.location, is_library_done_feature(s, node.element) ? std::uint8_t{2}
                                                                                                     : std::uint8_t{1}});
    }
  }
  // A transition may start at what is no state: `entry action initial;
  // ... transition initial then off;` starts at the entry action, which the
  // diagram draws as the initial pseudo-state. Such an end, and any other end
  // that is no vertex, becomes one, so that every transition the model
  // declares is drawn.
  std::set<std::uint32_t> placed;
  for (const StateVertexEntry& vertex : scene.vertices) placed.insert(vertex.element);
  std::map<std::uint32_t, const DiagramLocation*> located;
  for (const DiagramOccurrence& node : s.nodes) {
    // emplace keeps the first location, so an element that occurs several times is placed by its
    // first located node.
    if (node.location.present) located.emplace(node.element, &node.location);
  }
  // Adds a vertex at most once per element and ignores element 0. An element without a located
  // node is put where the transition is, so it still has a position.
  const auto place = [&](std::uint32_t element, const DiagramLocation& fallback, std::uint8_t kind) {
    if (element == 0 || !placed.insert(element).second) return;
    const auto found = located.find(element);
    scene.vertices.push_back({element, found != located.end() ? *found->second : fallback, kind});
  };
  const TransitionRecords records(s);
  for (const ProjectedEdge& edge : s.edges) {
    if (edge.kind != edge_kind::kTransition && edge.kind != edge_kind::kInitial) continue;
    if (auto entry = records.of_edge(edge)) {
      // The source goes first, so an element that starts and ends the same transition and has no
      // vertex yet becomes kind 0. Across edges the first mention decides: a target of one edge
      // that is the source of a later one stays kind 1.
      place(entry->source_element, entry->location, 0);
      place(entry->target_element, entry->location, 1);
      scene.transitions.push_back(std::move(*entry));
    }
  }
}

// ---- sequence views

// Breadth first from `start` over `graph`: each reached node's parent;
// `start`'s own parent when an edge leads back to it.
template <class Node>
std::map<Node, Node> search_parents(const std::map<Node, std::set<Node>>& graph, const Node& start) {
  // `start` counts as visited from the outset, so it can only get a parent from the line that
  // tests for it. For 1 to 2, 2 to 3 and 3 to 1, starting at 1, the result is 2 from 1, 3 from 2
  // and 1 from 3. The first edge leading back is kept, which is what makes the cycle the shortest.
  std::map<Node, Node> parent;
  std::set<Node> visited{start};
  std::deque<Node> queue{start};
  while (!queue.empty()) {
    const Node at = queue.front();
    queue.pop_front();
    const auto found = graph.find(at);
    if (found == graph.end()) continue;
    for (const Node& next : found->second) {
      if (next == start && !parent.contains(start)) parent.emplace(start, at);
      if (!visited.insert(next).second) continue;
      parent.insert_or_assign(next, at);
      queue.push_back(next);
    }
  }
  return parent;
}

// The shortest chain [start, ..., target] (a cycle when they are equal).
template <class Node>
std::optional<std::vector<Node>> shortest_chain(const std::map<Node, std::set<Node>>& graph, const Node& start,
                                                const Node& target) {
  const std::map<Node, Node> parent = search_parents(graph, start);
  auto found = parent.find(target);
  if (found == parent.end()) return std::nullopt;
  // Two entries are laid down before the loop looks at the end of the chain; with `target` alone,
  // a cycle would stop at once because target equals start. For the cycle 1, 2, 3 the chain grows
  // as 1, 3, 2, 1 and is then reversed.
  std::vector<Node> chain{target, found->second};
  while (!(chain.back() == start)) {
    found = parent.find(chain.back());
    if (found == parent.end()) return std::nullopt;
    chain.push_back(found->second);
  }
  std::reverse(chain.begin(), chain.end());
  return chain;
}

// Orders the messages of a sequence view. Successions and message events become precedences
// between messages, the precedences give ranks, and what cannot be ranked is explained by cycles.
// Reasons found on the way are added to the projection state.
class SequenceScene {
 public:
  explicit SequenceScene(ProjectionState& s) : s_(s), roots_(s.roots.begin(), s.roots.end()) {}

  // Each step reads what earlier ones filled: omitted() needs the lifelines and messages, order()
  // the precedences, cycles() the ranks and the remaining graph. Entries are built last because
  // message() reads both rank_ and cyclic_.
  void build(ProjectionScene& scene) {
    lifelines();
    messages();
    omitted();
    precedences();
    order();
    cycles();
    scene.lifelines = lifelines_;
    for (const std::uint32_t m : messages_) scene.messages.push_back(message(m));
  }

 private:
  bool parent_leaf_is_root(const DiagramOccurrence& node) const {
    return node.parent && !node.parent->steps.empty() && roots_.contains(node.parent->steps.back());
  }

  void lifelines() {
    std::vector<std::uint32_t> candidates;
    for (std::uint32_t i = 0; i < s_.nodes.size(); ++i) {
      const DiagramOccurrence& node = s_.nodes[i];
      if (parent_leaf_is_root(node) && (node.metaclass == meta::kPartUsage || node.metaclass == meta::kPortUsage)) {
        candidates.push_back(i);
      }
    }
    sort_occurrences_by_ordering_key(candidates,
                                     [&](std::uint32_t i) -> const DiagramLocation& { return s_.nodes[i].location; });
    for (const std::uint32_t i : candidates) {
      lifelines_.push_back(s_.nodes[i].occurrence);
      lifeline_set_.insert(s_.nodes[i].occurrence);
    }
  }

  void messages() {
    for (std::uint32_t i = 0; i < s_.nodes.size(); ++i) {
      // Kinds that conform to a flow connection count too, but only directly below a root.
      // messages_ holds node indices in ascending order, and these identify messages throughout
      // the class.
      if (conforms(s_.nodes[i].metaclass, meta::kFlowConnectionUsage) && parent_leaf_is_root(s_.nodes[i])) {
        messages_.push_back(i);
        message_of_path_.emplace(s_.nodes[i].occurrence, i);
      }
    }
  }

  // Walks up from the parent. A flow in an action below a root reaches the root and is omitted;
  // one inside a lifeline, or inside a definition, part, port or item, belongs to that structure
  // and is not.
  bool is_omitted(const DiagramOccurrence& node) const {
    if (!node.parent) return true;
    std::optional<Path> at = *node.parent;
    while (at) {
      // Must precede the metaclass test: a root may itself be a part, which would otherwise end
      // the walk with false.
      if (!at->steps.empty() && roots_.contains(at->steps.back())) return true;
      const auto found = s_.node_at(at->steps);
      if (!found) return true;
      if (lifeline_set_.contains(*at)) return false;
      const MetaclassKind m = s_.nodes[*found].metaclass;
      if (conforms(m, meta::kDefinition) || conforms(m, meta::kPartUsage) || conforms(m, meta::kPortUsage) ||
          conforms(m, meta::kItemUsage)) {
        return false;
      }
      at = s_.nodes[*found].parent;
    }
    return true;
  }

  void omitted() {
    std::set<Path> paths;
    for (const DiagramOccurrence& node : s_.nodes) {
      if (!conforms(node.metaclass, meta::kFlowConnectionUsage) || message_of_path_.contains(node.occurrence)) continue;
      if (is_omitted(node)) paths.insert(node.occurrence);
    }
    if (!paths.empty()) {
      s_.add_reason(IncompleteReason::SequenceContentOmitted{std::vector<Path>(paths.begin(), paths.end())});
    }
  }

  const ProjectedRelationship* end_of(std::uint32_t message, std::uint8_t role) const {
    for (const ProjectedRelationship& r : s_.relationships_of(message)) {
      if (r.kind == role) return &r;
    }
    return nullptr;
  }

  // A message end's event: the resolved target of its end, unless it is a
  // lifeline or a part, item or port.
  std::optional<Path> event_of(std::uint32_t message, std::uint8_t role) const {
    const ProjectedRelationship* end = end_of(message, role);
    if (end == nullptr || end->target.form != target_form::kOne) return std::nullopt;
    const Path& target = end->target.occurrences.front();
    if (lifeline_set_.contains(target)) return std::nullopt;
    // A target that is no projected node passes as an event, since there is no metaclass to rule
    // it out.
    if (const auto node = s_.node_at(target.steps)) {
      const MetaclassKind m = s_.nodes[*node].metaclass;
      if (m == meta::kPartUsage || m == meta::kItemUsage || m == meta::kPortUsage) return std::nullopt;
    }
    return target;
  }

  // Collects which message must come before which. Successions between two messages are entered
  // first with an empty record; later entries use try_emplace, so a precedence found through
  // events never replaces a direct one.
  void precedences() {
    for (const ProjectedEdge& edge : s_.edges) {
      if (edge.kind != edge_kind::kSuccession) continue;
      const auto a = message_of_path_.find(edge.source);
      const auto b = message_of_path_.find(edge.target);
      if (a != message_of_path_.end() && b != message_of_path_.end()) {
        precedence_.try_emplace({a->second, b->second}, std::nullopt);
      }
      // Successions that do not join two messages go in as well, because a path between events may
      // run through them.
      events_graph_[edge.source].insert(edge.target);
    }
    std::map<std::uint32_t, std::vector<Path>> events;  // by message, source event first
    std::map<Path, std::set<std::uint32_t>> having;
    for (const std::uint32_t m : messages_) {
      const auto from = event_of(m, rel::kFlowSource);
      const auto to = event_of(m, rel::kFlowTarget);
      // A message is sent before it arrives, so its source event leads to its target event.
      if (from && to) events_graph_[*from].insert(*to);
      for (const auto& event : {from, to}) {
        if (!event) continue;
        events[m].push_back(*event);
        having[*event].insert(m);
      }
    }
    std::set<Path> cyclic;
    for (const auto& [e, holders] : having) {
      // Whatever event `e` reaches comes after it, so the messages holding `e` precede the holders
      // of those later events. With message a on events 1 and 2, b on 3 and 4, and a succession
      // from 2 to 3, event 1 reaches 3, and a precedes b with the pair 1 and 3 as its record.
      const std::map<Path, Path> reached_from = search_parents(events_graph_, e);
      if (reached_from.contains(e)) cyclic.insert(e);
      for (const std::uint32_t b : messages_) {
        const auto found = events.find(b);
        if (found == events.end()) continue;
        const std::set<Path> own_b(found->second.begin(), found->second.end());
        for (const Path& f : own_b) {
          if (!reached_from.contains(f)) continue;
          for (const std::uint32_t a : holders) {
            if (a == b) continue;
            const auto& own_a = events[a];
            // An event that both messages share does not order them; another event of b, reached
            // from `e` and not held by a, is needed.
            if (std::find(own_a.begin(), own_a.end(), f) != own_a.end()) continue;
            precedence_.try_emplace({a, b}, std::make_pair(e, f));
          }
        }
      }
    }
    for (const std::uint32_t m : messages_) {
      const auto found = events.find(m);
      if (found == events.end()) continue;
      for (const Path& v : found->second) {
        if (!cyclic.contains(v)) continue;
        // A message on a cyclic event precedes itself, which gives it an indegree that never falls
        // to 0 and so keeps it from being ranked.
        precedence_.try_emplace({m, m}, std::make_pair(v, v));
        break;
      }
    }
  }

  // Repeatedly ranks a message that nothing unranked precedes, taking the lowest node index among
  // those ready. With messages 4, 7 and 9 and 9 before 4, the ranks are 7 first, 9 second and 4
  // third.
  void order() {
    std::map<std::uint32_t, std::uint32_t> indegree;
    for (const std::uint32_t m : messages_) indegree.emplace(m, 0);
    std::map<std::uint32_t, std::set<std::uint32_t>> successors;
    for (const auto& [pair, record] : precedence_) {
      if (successors[pair.first].insert(pair.second).second) {
        const auto found = indegree.find(pair.second);
        if (found == indegree.end()) throw index::InternalError("every message has an indegree");
        ++found->second;
      }
    }
    std::set<std::uint32_t> ready;
    for (const auto& [m, count] : indegree) {
      if (count == 0) ready.insert(m);
    }
    std::uint32_t next = 1;
    while (!ready.empty()) {
      const std::uint32_t m = *ready.begin();
      ready.erase(ready.begin());
      rank_.emplace(m, next++);
      for (const std::uint32_t successor : successors[m]) {
        if (!message_of_position(successor)) throw index::InternalError("a successor is a projected message");
        const auto found = indegree.find(successor);
        if (found == indegree.end()) throw index::InternalError("every message has an indegree");
        // A message on a cycle, or behind one, never gets here with 0 and stays without a rank.
        if (--found->second == 0) ready.insert(successor);
      }
    }
    remaining_graph_.clear();
    for (const auto& [pair, record] : precedence_) {
      // Pairs with a ranked message cannot be part of a cycle and are dropped, which leaves a
      // smaller graph for cycles() to search.
      if (!rank_.contains(pair.first) && !rank_.contains(pair.second)) remaining_graph_[pair.first].insert(pair.second);
    }
  }

  bool message_of_position(std::uint32_t position) const {
    return std::find(messages_.begin(), messages_.end(), position) != messages_.end();
  }

  void cycles() {
    for (const std::uint32_t m : messages_) {
      // Being unranked is not enough: a message that merely follows a cycle has no path back to
      // itself and stays out of cyclic_.
      if (!rank_.contains(m) && shortest_chain(remaining_graph_, m, m)) cyclic_.insert(m);
    }
    std::set<std::uint32_t> covered;
    for (const std::uint32_t c : cyclic_) {
      // A message already shown in an earlier witness gets none of its own, so a plain cycle of
      // three messages is reported once.
      if (covered.contains(c)) continue;
      const auto cycle = shortest_chain(remaining_graph_, c, c);
      if (!cycle) throw index::InternalError("cyclic member has a path");
      covered.insert(cycle->begin(), cycle->end());
      std::vector<SequenceCycleStep> witness;
      // The chain repeats its start at the end, so each neighbouring pair is one step: 1, 2, 1
      // gives 1 to 2 and 2 to 1.
      for (std::size_t i = 0; i + 1 < cycle->size(); ++i) {
        const std::uint32_t a = (*cycle)[i];
        const std::uint32_t b = (*cycle)[i + 1];
        const auto found = precedence_.find({a, b});
        if (found == precedence_.end()) throw index::InternalError("no entry found for key");
        SequenceCycleStep step;
        step.preceding = s_.nodes[a].occurrence;
        step.following = s_.nodes[b].occurrence;
        if (!found->second) {
          step.direct = 1;
        } else {
          // An indirect step is explained by the shortest path between the two recorded events.
          // For a message that precedes itself they are equal, and the path is the cycle through
          // that event.
          const auto chain = shortest_chain(events_graph_, found->second->first, found->second->second);
          if (!chain) throw index::InternalError("precedence has an event path");
          step.events = *chain;
        }
        witness.push_back(std::move(step));
      }
      s_.add_reason(IncompleteReason::SequenceOrderingCycle{std::move(witness)});
    }
  }

  SequenceEndpoint endpoint(std::uint32_t message, std::uint8_t role) const {
    SequenceEndpoint out;
    const ProjectedRelationship* end = end_of(message, role);
    if (end == nullptr) return out;
    switch (end->target.form) {
      case target_form::kOne: break;
      case target_form::kSeveral:
      case target_form::kAmbiguous: out.tag = 1; return out;
      case target_form::kUnresolved: out.tag = 2; return out;
      case target_form::kUnsupported: out.tag = 3; return out;
      default: out.tag = 4; return out;
    }
    // Climbs from the target to the nearest enclosing lifeline: for a target inside a port of part
    // p, with p a lifeline, it passes the port and stops at p with tag 0. Running out of nodes or
    // parents gives tag 4.
    std::optional<Path> candidate = end->target.occurrences.front();
    std::set<Path> seen;
    while (candidate) {
      if (lifeline_set_.contains(*candidate)) {
        out.tag = 0;
        out.lifeline = *candidate;
        return out;
      }
      // Ends the climb if the parents ever lead back to a path already visited, which would
      // otherwise loop forever.
      if (!seen.insert(*candidate).second) break;
      const auto node = s_.node_at(candidate->steps);
      if (!node) break;
      candidate = s_.nodes[*node].parent;
    }
    out.tag = 4;
    return out;
  }

  SequenceMessageEntry message(std::uint32_t m) {
    SequenceMessageEntry out;
    out.source = endpoint(m, rel::kFlowSource);
    out.target = endpoint(m, rel::kFlowTarget);
    if (out.source.tag == 4 || out.target.tag == 4) {
      s_.add_reason(IncompleteReason::SequenceMessageEndpointOutsideLifeline{});
    }
    if (const auto ranked = rank_.find(m); ranked != rank_.end()) {
      out.order = 0;
      out.rank = ranked->second;
    } else {
      // 1 means the message lies on a cycle, 2 that it only waits behind one; `rank` is set just
      // for order 0.
      out.order = cyclic_.contains(m) ? 1 : 2;
    }
    const DiagramOccurrence& node = s_.nodes[m];
    out.location = node.location;
    out.label = node.label;
    out.position = m;
    for (const std::uint8_t role : {rel::kFlowSource, rel::kFlowTarget}) {
      // Looks at all relationships of the role, while endpoint() uses the first, so an added
      // second end sets the flag too.
      for (const ProjectedRelationship& r : s_.relationships_of(m)) {
        if (r.kind == role && r.provenance != 0) out.end_flag = true;
      }
    }
    return out;
  }

  ProjectionState& s_;
  std::set<std::uint32_t> roots_;
  std::vector<Path> lifelines_;
  std::set<Path> lifeline_set_;
  std::vector<std::uint32_t> messages_;
  std::map<Path, std::uint32_t> message_of_path_;
  std::map<Path, std::set<Path>> events_graph_;
  // Keyed by the earlier and the later message. An empty value is a succession written between the
  // two; otherwise it holds the events whose path in events_graph_ proves the order, which
  // cycles() needs for its witness.
  std::map<std::pair<std::uint32_t, std::uint32_t>, std::optional<std::pair<Path, Path>>> precedence_;
  std::map<std::uint32_t, std::uint32_t> rank_;
  std::map<std::uint32_t, std::set<std::uint32_t>> remaining_graph_;
  std::set<std::uint32_t> cyclic_;
};

}  // namespace scenes_impl

// Views of other kinds get a scene with only its kind set. The state is not const because a
// sequence view adds its reasons for incompleteness while the scene is built, so the reasons are
// complete only after this call.
ProjectionScene build_diagram_scene(ProjectionState& state) {
  ProjectionScene scene;
  scene.kind = state.kind;
  if (state.kind == DiagramViewKind::StateTransitionView) scenes_impl::state_transition_scene(state, scene);
  if (state.kind == DiagramViewKind::SequenceView) scenes_impl::SequenceScene(state).build(scene);
  return scene;
}

}  // namespace velmar::sysml_resolution::model::diagram
