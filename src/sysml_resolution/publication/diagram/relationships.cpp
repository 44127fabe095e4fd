// The relationships of the projected nodes, resolved against the projected
// occurrences, and the edges of the view between occurrences: memberships,
// connectors, flows, successions, transitions, initial states and labelled
// relationships. Sort keys are ranks and short texts computed once per
// record.

#include <algorithm>
#include <tuple>

#include "publication/diagram/orderings.hpp"
#include "publication/diagram/projection_state.hpp"
#include "publication/diagram/vocabulary.hpp"

namespace velmar::sysml_resolution::model::diagram {

namespace relationships_impl {

// Whether a relationship kind's problems make the view incomplete.
bool matters(DiagramViewKind view, std::uint8_t kind) {
  // Asked only for a status other than 0. A kind missing from its view's list is still recorded
  // with its form, but leaves the view's completeness alone: an unresolved kFeatureTyping in a
  // general view adds no reason, an unresolved kBindSource does.
  switch (view) {
    case DiagramViewKind::GeneralView:
    case DiagramViewKind::GridView:
      return kind == rel::kAllocateSource || kind == rel::kAllocateTarget || kind == rel::kBindSource ||
             kind == rel::kBindTarget || kind == rel::kDependencyClient || kind == rel::kDependencySupplier;
    case DiagramViewKind::InterconnectionView: return kind == rel::kConnectorEnd;
    case DiagramViewKind::StateTransitionView:
      return kind == rel::kInitialState || kind == rel::kTransitionSource || kind == rel::kTransitionTarget ||
             kind == rel::kTransitionTrigger || kind == rel::kTransitionEffect;
    case DiagramViewKind::ActionFlowView:
    case DiagramViewKind::SequenceView:
      return kind == rel::kSuccession || kind == rel::kFlowSource || kind == rel::kFlowTarget;
    default: return false;
  }
}

// Forms other than ambiguous and unsupported count as unresolved. connect_ends relies on this for
// an end whose form is kElement or kSeveral, where there is no single occurrence to draw to.
void add_relationship_reason(ProjectionState& state, std::uint8_t form, std::uint8_t kind) {
  if (form == target_form::kAmbiguous) {
    state.add_reason(IncompleteReason::RelationshipAmbiguous{kind});
  } else if (form == target_form::kUnsupported) {
    state.add_reason(IncompleteReason::RelationshipUnsupported{kind});
  } else {
    state.add_reason(IncompleteReason::RelationshipUnresolved{kind});
  }
}

// A flow end that resolved to an element without a matching occurrence, but whose chain lands on a
// projected node. `source` is the occurrence of the flow itself, not its source end; `kind` tells
// which end `endpoint` is, and find_flow_endpoint looks entries up by both.
struct FlowEndpoint {
  DiagramOccurrenceIdentity source;
  DiagramOccurrenceIdentity endpoint;
  std::uint8_t kind = 0;
};

// Compares exact metaclasses, without conformance. Binding connectors are left out because
// node_edges connects their ends in a step of their own.
bool is_connection_like(MetaclassKind m) {
  return m == meta::kConnectionUsage || m == meta::kInterfaceUsage || m == meta::kAllocationUsage ||
         m == meta::kFlowConnectionUsage || m == meta::kSuccessionFlowUsage;
}

// kOne alone counts: kSeveral and kElement also name something, but give no single occurrence for
// an edge to end at.
bool resolved(const ProjectedRelationship& r) { return r.target.form == target_form::kOne; }
// Call only after resolved() has said yes, since front() needs a non-empty list. The reference
// points into the relationship and lives as long as it does.
const DiagramOccurrenceIdentity& target_of(const ProjectedRelationship& r) { return r.target.occurrences.front(); }

// Runs in two phases on one object. relationships() resolves and sorts the records of all nodes
// into s_; edges() then reads them back node by node, together with the flow ends set aside in
// flow_endpoints_, so it must come second.
class EdgePass {
 public:
  explicit EdgePass(ProjectionState& state) : s_(state) {}

  void relationships() {
    for (std::uint32_t i = 0; i < s_.nodes.size(); ++i) relationships_of(i);
    // Node rank comes first, so that the records of one node end up adjacent, as the runs below
    // need. Position enters as decimal text, and as text "10" is less than "2".
    sort_relationships_by_text_key(keyed_, [&](const Keyed& k) {
      return std::make_tuple(s_.key_rank[k.node], k.kind_name, std::to_string(k.relationship.position));
    });
    s_.relationships.reserve(keyed_.size());
    // {0, 0} stands for a node without relationships, and stays so for nodes that gave no records.
    s_.relationship_runs.assign(s_.nodes.size(), {0, 0});
    for (Keyed& k : keyed_) {
      const auto position = static_cast<std::uint32_t>(s_.relationships.size());
      auto& run = s_.relationship_runs[k.node];
      // Runs are half open. An empty one marks the first record of its node and is moved to the
      // current position; each record then extends it by one, so records at 5, 6 and 7 leave {5,
      // 8}.
      if (run.first == run.second) run = {position, position};
      ++run.second;
      s_.relationships.push_back(std::move(k.relationship));
    }
    keyed_.clear();
  }

  void edges() {
    memberships();
    for (std::uint32_t i = 0; i < s_.nodes.size(); ++i) node_edges(i);
    // Sorting comes after both memberships and node edges are in, so the order in which the steps
    // of node_edges push does not by itself decide the final order. A node position without a rank
    // sorts as rank 0.
    sort_edges_by_text_key(s_.edges, [&](std::uint32_t node) {
      return node < s_.key_rank.size() ? s_.key_rank[node] : std::uint32_t{0};
    });
  }

 private:
  // A record waiting for the sort. `kind_name` is only a view, so the text behind it must outlive
  // keyed_.
  struct Keyed {
    std::uint32_t node = 0;
    std::string_view kind_name;
    ProjectedRelationship relationship;
  };

  // The steps of the declaring node go into the match, so the same element can resolve differently
  // for two occurrences of one declaration.
  OccurrenceTarget resolve(const DiagramOccurrence& node, std::uint32_t element,
                           const std::optional<std::string>& chain) const {
    return best_matching_occurrences(s_, node.occurrence.steps, element, chain);
  }

  // What one declared end stands for: its connector-end and allocate
  // references, or, for an end declared in a body, the feature its
  // reference subsetting names, as a connector end.
  static void append_end_details(std::vector<RelationshipDetail>& declared, std::vector<RelationshipDetail>& out) {
    bool found = false;
    for (RelationshipDetail& d : declared) {
      const std::uint8_t kind = model_relationship_kind_of(d.kind_name);
      if (kind == rel::kConnectorEnd || kind == rel::kAllocateSource || kind == rel::kAllocateTarget) {
        out.push_back(std::move(d));
        found = true;
      }
    }
    // The entries found were moved out of `declared`; returning here keeps the second loop from
    // reading them, and makes the reference subsetting a mere fallback.
    if (found) return;
    for (RelationshipDetail& d : declared) {
      // Provenance 0 marks what was authored, so a subsetting that was added by resolution never
      // stands for an end. The first authored one is taken and the rest are ignored.
      if (model_relationship_kind_of(d.kind_name) != rel::kReferenceSubsetting || d.provenance != 0) continue;
      // relationships_of derives the kind from this name again, so renaming the detail is what
      // turns the subsetting into a connector end.
      d.kind_name = sysml_source::model_relationship_kind_name(rel::kConnectorEnd);
      out.push_back(std::move(d));
      return;
    }
  }

  void relationships_of(std::uint32_t i) {
    const DiagramOccurrence& node = s_.nodes[i];
    auto details = element_relationship_details(s_.publication, s_.tables, node.element);
    if (!details) return;
    // The ends of the end features a connector declares (`connect a ::>
    // x.p to b ::> y.q`, `end port p3 ::> p.p1;` in its body, `allocate
    // (logical ::> l, physical ::> p)`) are the connector's: the end
    // features are no nodes.
    if (const auto ends = s_.tables.end_declarations.find(node.element); ends != s_.tables.end_declarations.end()) {
      for (const std::uint32_t end : ends->second) {
        if (auto declared = element_relationship_details(s_.publication, s_.tables, end)) {
          append_end_details(*declared, *details);
        }
      }
    }
    // Positions index the combined list, with the details of declared ends after the connector's
    // own: three own details and two ends giving one each put the ends at 3 and 4. Kinds skipped
    // as kNone still use up a position, so gaps are normal.
    for (std::uint32_t position = 0; position < details->size(); ++position) {
      const RelationshipDetail& d = (*details)[position];
      const std::uint8_t kind = model_relationship_kind_of(d.kind_name);
      if (kind == rel::kNone) continue;
      ProjectedRelationship out;
      switch (d.status) {
        case 0: {
          // Status 0 means the element is known, not that the view shows it: the form may still be
          // kElement or kSeveral, and then resolved() is false.
          OccurrenceTarget target = resolve(node, d.target, d.chain);
          out.target.form = target.form;
          out.target.occurrences = std::move(target.occurrences);
          out.target.element = target.element;
          // The relationship keeps its kElement form; the node its chain lands on is only noted
          // aside, so that node_edges can still draw the flow to it.
          if (s_.kind == DiagramViewKind::InterconnectionView && target.form == target_form::kElement &&
              (kind == rel::kFlowSource || kind == rel::kFlowTarget)) {
            if (const auto lands = occurrence_for_qualified_name(s_, node.occurrence.steps, d.chain)) {
              flow_endpoints_.push_back({node.occurrence, s_.nodes[*lands].occurrence, kind});
            }
          }
          break;
        }
        case 1:
          out.target.form = target_form::kAmbiguous;
          for (const std::uint32_t candidate : d.candidates) {
            out.target.candidates.push_back(resolve(node, candidate, d.chain));
          }
          break;
        case 3: out.target.form = target_form::kUnsupported; break;
        default: out.target.form = target_form::kUnresolved; break;
      }
      // A target that resolved but has no single occurrence adds nothing here. For connector ends
      // of an interconnection view, connect_ends reports that case later.
      if (d.status != 0 && matters(s_.kind, kind)) add_relationship_reason(s_, out.target.form, kind);
      out.location = d.location;
      out.source = node.occurrence;
      out.source_element = node.element;
      out.position = position;
      out.provenance = d.provenance;
      out.kind = kind;
      // The name is taken from the kind rather than from `d`, because `details` ends with this
      // call while keyed_ lives on until the sort.
      keyed_.push_back({i, sysml_source::model_relationship_kind_name(kind), std::move(out)});
    }
  }

  // `from` is what the edge rests on: the first of them with a location places the edge, and one
  // with a provenance other than 0 is enough to flag it. A caller passing all of a node's
  // relationships therefore lets an added typing flag the edge even when both ends are authored.
  // `source` and `target` may point into s_.relationships, which no longer changes while s_.edges
  // grows.
  void push(std::uint32_t node, std::uint8_t kind, std::string label, const DiagramOccurrenceIdentity& source,
            const DiagramOccurrenceIdentity& target, std::span<const ProjectedRelationship* const> from) {
    ProjectedEdge edge;
    edge.kind = kind;
    edge.label = std::move(label);
    for (const ProjectedRelationship* r : from) {
      if (r->location.present) {
        edge.location = r->location;
        break;
      }
    }
    edge.flag = std::any_of(from.begin(), from.end(), [](const ProjectedRelationship* r) { return r->provenance != 0; });
    edge.source = source;
    edge.target = target;
    edge.source_element = last_step(source);
    edge.target_element = last_step(target);
    edge.node_position = node;
    s_.edges.push_back(std::move(edge));
  }

  void memberships() {
    const bool labelled =
        s_.kind == DiagramViewKind::GeneralView || s_.kind == DiagramViewKind::InterconnectionView;
    for (std::uint32_t i = 0; i < s_.nodes.size(); ++i) {
      const DiagramOccurrence& node = s_.nodes[i];
      if (!node.parent) continue;
      ProjectedEdge edge;
      if (labelled && usage_reference_class(s_.publication, node.element) == 1) {
        edge.kind = edge_kind::kLabelled;
        edge.label = "noncomposite-membership";
      }
      edge.location = node.location;
      edge.source = *node.parent;
      edge.target = node.occurrence;
      edge.source_element = last_step(*node.parent);
      edge.target_element = node.element;
      edge.node_position = i;
      const index::ElementSummary* summary = s_.tables.summary(node.element);
      // Set when the parent in the view is not the owner in the model. A port owned by definition
      // 3 but shown under usage 7 is flagged, since its parent's last step is 7; so is a node that
      // has no summary.
      edge.flag = summary == nullptr || summary->owner != edge.source_element;
      s_.edges.push_back(std::move(edge));
    }
  }

  // The first relationship of the kind decides alone: when it is not resolved, later ones of that
  // kind are passed over and the ends noted by relationships_of are searched.
  std::optional<DiagramOccurrenceIdentity> find_flow_endpoint(std::span<const ProjectedRelationship> rels,
                                                              const DiagramOccurrence& node, std::uint8_t kind) const {
    for (const ProjectedRelationship& r : rels) {
      if (r.kind != kind) continue;
      if (resolved(r)) return target_of(r);
      break;
    }
    for (const FlowEndpoint& endpoint : flow_endpoints_) {
      if (endpoint.kind == kind && endpoint.source == node.occurrence) return endpoint.endpoint;
    }
    return std::nullopt;
  }

  // An edge between the targets of the first relationship of each kind,
  // both resolved.
  bool edge_between(std::uint32_t i, std::span<const ProjectedRelationship> rels, std::uint8_t from, std::uint8_t to,
                    std::uint8_t kind, const std::vector<const ProjectedRelationship*>& all) {
    const ProjectedRelationship* a = nullptr;
    const ProjectedRelationship* b = nullptr;
    for (const ProjectedRelationship& r : rels) {
      if (a == nullptr && r.kind == from) a = &r;
      if (b == nullptr && r.kind == to) b = &r;
    }
    // False sends node_edges on to its next step. No reason is recorded here, as relationships_of
    // has already done so for the kinds that matter.
    if (a == nullptr || b == nullptr || !resolved(*a) || !resolved(*b)) return false;
    push(i, kind, {}, target_of(*a), target_of(*b), all);
    return true;
  }

  void node_edges(std::uint32_t i) {
    const DiagramOccurrence& node = s_.nodes[i];
    const std::span<const ProjectedRelationship> rels = s_.relationships_of(i);
    std::vector<const ProjectedRelationship*> all;
    for (const ProjectedRelationship& r : rels) all.push_back(&r);
    // Keeps the order of `rels`, and its pointers stay valid because the relationships are
    // complete before edges are built.
    const auto of_kind = [&](std::initializer_list<std::uint8_t> kinds) {
      std::vector<const ProjectedRelationship*> out;
      for (const ProjectedRelationship& r : rels) {
        if (std::find(kinds.begin(), kinds.end(), r.kind) != kinds.end()) out.push_back(&r);
      }
      return out;
    };
    const bool general = s_.kind == DiagramViewKind::GeneralView || s_.kind == DiagramViewKind::GridView;
    const bool interconnection = s_.kind == DiagramViewKind::InterconnectionView;
    // 1. Allocations, bindings and dependencies as labelled pairs.
    if (general) {
      std::uint8_t source = rel::kNone;
      std::uint8_t target = rel::kNone;
      std::string label;
      if (node.metaclass == meta::kAllocationUsage) {
        source = rel::kAllocateSource;
        target = rel::kAllocateTarget;
        label = "allocate";
      } else if (node.metaclass == meta::kBindingConnectorAsUsage || node.metaclass == meta::kBindingConnector) {
        source = rel::kBindSource;
        target = rel::kBindTarget;
        label = "bind";
      } else if (node.metaclass == meta::kDependency) {
        source = rel::kDependencyClient;
        target = rel::kDependencySupplier;
        label = "dependency";
      }
      if (source != rel::kNone) {
        bool drawn = false;
        // Every resolved source is paired with every resolved target, so two sources and three
        // targets give six edges.
        for (const ProjectedRelationship* a : of_kind({source})) {
          if (!resolved(*a)) continue;
          for (const ProjectedRelationship* b : of_kind({target})) {
            if (!resolved(*b)) continue;
            push(i, edge_kind::kLabelled, label, target_of(*a), target_of(*b), all);
            drawn = true;
          }
        }
        // A node drawn as a pair gets no further edges, such as those for its typings. If no pair
        // could be drawn, it goes on through the later steps like other nodes.
        if (drawn) return;
      }
    }
    // 2. A transition, else a flow.
    const bool has_source = !of_kind({rel::kTransitionSource}).empty();
    const bool has_target = !of_kind({rel::kTransitionTarget}).empty();
    if (has_source && has_target &&
        edge_between(i, rels, rel::kTransitionSource, rel::kTransitionTarget, edge_kind::kTransition, all)) {
      return;
    }
    if (edge_between(i, rels, rel::kFlowSource, rel::kFlowTarget, edge_kind::kFlow, all)) return;
    if (interconnection) {
      const auto from = find_flow_endpoint(rels, node, rel::kFlowSource);
      const auto to = find_flow_endpoint(rels, node, rel::kFlowTarget);
      // Reached when at least one end was not kOne, so one end may come from its relationship and
      // the other from flow_endpoints_. Two ends landing on the same occurrence draw nothing here.
      if (from && to && *from != *to) {
        push(i, edge_kind::kFlow, {}, *from, *to, all);
        return;
      }
    }
    // 3. Binding connectors of an interconnection view.
    if (interconnection && (node.metaclass == meta::kBindingConnectorAsUsage || node.metaclass == meta::kBindingConnector)) {
      std::vector<const ProjectedRelationship*> ends = of_kind({rel::kBindSource, rel::kBindTarget, rel::kMemberAccessOperand});
      // `rels` is ordered by kind name before position, which would group the ends by kind.
      // Sorting by location lets the order in the source decide which end comes first, and
      // connect_ends starts the connector there.
      sort_by_optional_position(ends, [](const ProjectedRelationship* r) -> const DiagramLocation& { return r->location; });
      connect_ends(i, ends, true);
    }
    // 4. Connector ends.
    {
      const bool connection = interconnection && is_connection_like(node.metaclass);
      std::vector<const ProjectedRelationship*> ends =
          connection ? of_kind({rel::kConnectorEnd, rel::kMemberAccessOperand}) : of_kind({rel::kConnectorEnd});
      // The ends written stand for the connector; one the resolution adds
      // beside them (an end through an alias, `connect a.p to b.alias`)
      // repeats one of them.
      if (std::any_of(ends.begin(), ends.end(), [](const ProjectedRelationship* r) { return r->provenance == 0; })) {
        std::erase_if(ends, [](const ProjectedRelationship* r) { return r->provenance != 0; });
      }
      connect_ends(i, ends, connection);
    }
    // 5. Successions.
    {
      std::vector<const ProjectedRelationship*> successions;
      for (const ProjectedRelationship* r : of_kind({rel::kSuccession})) {
        if (resolved(*r)) successions.push_back(r);
      }
      // Exactly two resolved successions make an edge, from the first to the second; one alone or
      // three draw nothing. Passing just these two keeps the node's other relationships from
      // placing or flagging the edge.
      if (successions.size() == 2) {
        push(i, edge_kind::kSuccession, {}, target_of(*successions[0]), target_of(*successions[1]), successions);
      }
    }
    // 6. What the node follows.
    if (s_.kind == DiagramViewKind::ActionFlowView || s_.kind == DiagramViewKind::SequenceView) predecessor_edge(i, rels);
    // 7. Authored typings and specializations.
    if (general) {
      for (const ProjectedRelationship& r : rels) {
        if (r.provenance != 0 || !resolved(r)) continue;
        std::string_view label;
        switch (r.kind) {
          case rel::kFeatureTyping: label = "typing"; break;
          case rel::kSpecialization: label = "specializes"; break;
          case rel::kSubsetting: label = "subsetting"; break;
          case rel::kRedefinition: label = "redefinition"; break;
          case rel::kReferenceSubsetting: label = "reference-subsetting"; break;
          default: continue;
        }
        const ProjectedRelationship* one[] = {&r};
        push(i, edge_kind::kLabelled, std::string(label), node.occurrence, target_of(r), one);
      }
    }
    // 8. The initial state.
    for (const ProjectedRelationship& r : rels) {
      // The break below stands outside the test, so an unresolved first initial state ends the
      // search and draws nothing.
      if (r.kind != rel::kInitialState) continue;
      if (resolved(r)) {
        const ProjectedRelationship* one[] = {&r};
        push(i, edge_kind::kInitial, {}, node.occurrence, target_of(r), one);
        s_.edges.back().location = r.location;
        s_.edges.back().flag = r.provenance != 0;
      }
      break;
    }
  }

  // Two ends or more, all resolved: connectors from the first's target.
  // `report`: ends that are not resolved, and a single end, make the view
  // incomplete.
  void connect_ends(std::uint32_t i, const std::vector<const ProjectedRelationship*>& ends, bool report) {
    if (ends.size() == 2 && resolved(*ends[0]) && resolved(*ends[1])) {
      push(i, edge_kind::kConnector, {}, target_of(*ends[0]), target_of(*ends[1]), ends);
      return;
    }
    // A connection of more ends (`connect (a, b, c)`): one connector from
    // its first end to each other one, all of the one connection, which
    // the drawing joins at a junction.
    if (ends.size() > 2 && std::all_of(ends.begin(), ends.end(), [](const ProjectedRelationship* e) { return resolved(*e); })) {
      // Ends a, b and c give a to b and a to c. Each edge gets the full list, so they share one
      // location and one flag.
      for (std::size_t k = 1; k < ends.size(); ++k) {
        push(i, edge_kind::kConnector, {}, target_of(*ends[0]), target_of(*ends[k]), ends);
      }
      return;
    }
    if (!report || ends.empty()) return;
    if (ends.size() == 2) {
      // With two ends, each one that is not resolved gives a reason of its own form.
      for (const ProjectedRelationship* end : ends) {
        if (!resolved(*end)) add_relationship_reason(s_, end->target.form, rel::kConnectorEnd);
      }
      return;
    }
    // Left for a single end, resolved or not, and for three or more with at least one not
    // resolved: one unresolved reason stands for the whole connection, whatever the forms.
    s_.add_reason(IncompleteReason::RelationshipUnresolved{rel::kConnectorEnd});
  }

  void predecessor_edge(std::uint32_t i, std::span<const ProjectedRelationship> rels) {
    const DiagramOccurrence& node = s_.nodes[i];
    const std::uint32_t before = element_predecessor(s_.publication, node.element);
    if (before == 0) return;
    const OccurrenceTarget from = resolve(node, before, std::nullopt);
    if (from.form != target_form::kOne) return;
    std::optional<DiagramOccurrenceIdentity> end;
    // A succession usage is itself the arrow, so the edge runs past it to its first then target,
    // and there is no edge if that one is not resolved. Another node is what follows, and so is
    // the end itself.
    if (node.metaclass == meta::kSuccessionAsUsage) {
      for (const ProjectedRelationship& r : rels) {
        if (r.kind != rel::kThenTarget) continue;
        if (resolved(r)) end = target_of(r);
        break;
      }
    } else {
      end = node.occurrence;
    }
    if (!end) return;
    ProjectedEdge edge;
    edge.kind = edge_kind::kSuccession;
    edge.location = node.location;
    edge.source = from.occurrences.front();
    edge.target = *end;
    edge.source_element = last_step(edge.source);
    edge.target_element = last_step(edge.target);
    edge.node_position = i;
    s_.edges.push_back(std::move(edge));
  }

  ProjectionState& s_;
  std::vector<Keyed> keyed_;
  std::vector<FlowEndpoint> flow_endpoints_;
};

}  // namespace relationships_impl

void project_relationships_and_edges(ProjectionState& state) {
  relationships_impl::EdgePass pass(state);
  pass.relationships();
  pass.edges();
}

}  // namespace velmar::sysml_resolution::model::diagram
