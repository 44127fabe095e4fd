/*
 * Builds product values for tests by plain arithmetic on indexes, so the same view kind and node
 * count give the same product again. The envelope comes first and lays down documents, sources and
 * references; nodes, relationships and edges follow, then the metadata and scene of the one view
 * kind, then the reasons for incompleteness. That order matters, because later steps take indexes
 * modulo the sizes of the source and edge lists filled earlier. Remainders with different divisors
 * spread enumerators and optional members over the records, so that many combinations turn up
 * among few nodes.
 */
#include "product_samples.hpp"

#include <string>

namespace velmar::diagram::testing {
namespace {

using Kind = DiagramViewKind;

// 64 hex digits are the length of a 32-byte BLAKE3 digest. The value is a fixed filler and is not
// computed from the product.
std::string digest() { return "blake3:" + std::string(64, 'a'); }

DiagramSource source_at(std::uint64_t document, std::uint32_t line) {
  return DiagramSource{document, {line, 4, line, 20}};
}

SemanticReference qualified(std::uint64_t document, std::string name) {
  SemanticReference out;
  out.kind = SemanticReference::Kind::QualifiedName;
  out.document = document;
  out.qualified_name = std::move(name);
  return out;
}

// The envelope every product shares: four documents of the four domains,
// sources in each, references of all four kinds.
DiagramProduct envelope(Kind kind, std::size_t node_count) {
  DiagramProduct out;
  out.model_digest = digest();
  out.documents = {
      {"file:///lib/Base.sysml", SourceDomain::StandardLibrary},
      {"file:///lib/Vehicle.sysml", SourceDomain::Library},
      {"file:///work/model.sysml", SourceDomain::Workspace},
      {"untitled:extra", SourceDomain::External},
  };
  // Four more sources than nodes, because node i names source i + 4: the last node, node_count -
  // 1, then names source node_count + 3, the last one.
  const std::size_t sources = node_count + 4;
  for (std::size_t i = 0; i < sources; ++i) out.sources.push_back(source_at(i % 4, static_cast<std::uint32_t>(i)));
  // One qualified name per node, then a tooling id, two source anchors and
  // a relationship.
  for (std::size_t i = 0; i < node_count; ++i) out.references.push_back(qualified(2, "Model::Part" + std::to_string(i)));
  // The positions of these four references are relied on elsewhere. With node_count 4 the tooling
  // id is reference 4, the anchors are 5 and 6, and the relationship is 7; target_of uses count
  // and count + 1, and fill_projection uses count + 3. A reference inserted before or between them
  // shifts those meanings.
  SemanticReference tooling;
  tooling.kind = SemanticReference::Kind::ToolingElementId;
  tooling.element_id = "element-7";
  tooling.source_domain = SourceDomain::External;
  out.references.push_back(tooling);
  SemanticReference anchored;
  anchored.kind = SemanticReference::Kind::SourceAnchor;
  anchored.source = 1;
  anchored.owner_qualified_name = "Model::Owner";
  anchored.metaclass = "PartUsage";
  anchored.source_domain = SourceDomain::Workspace;
  out.references.push_back(anchored);
  // Copied from the first anchor so that it keeps the same source, then stripped of its owner: one
  // anchor has the optional owner name and the other lacks it.
  SemanticReference orphan = anchored;
  orphan.owner_qualified_name.reset();
  orphan.metaclass = "partusage";
  orphan.source_domain = SourceDomain::Library;
  out.references.push_back(orphan);
  SemanticReference relationship;
  relationship.kind = SemanticReference::Kind::Relationship;
  relationship.source = 0;
  relationship.relationship_kind = "featureTyping";
  // The largest 32-bit unsigned value, so the ordinal is written and read at its upper limit.
  relationship.ordinal = 4294967295u;
  out.references.push_back(relationship);
  out.selected_view = SelectedView{0, kind, "views::" + std::string(sample_name(kind)), 0};
  out.projection.kind = kind;
  return out;
}

// Fills the members that belong to the status and leaves the others empty. Eight consecutive
// values of i run through the status values 0 to 7.
NodeTyping typing_of(std::size_t i) {
  NodeTyping typing;
  typing.status = static_cast<NodeTyping::Status>(i % 8);
  if (typing.status == NodeTyping::Status::Resolved || typing.status == NodeTyping::Status::Partial) {
    typing.types = {TypeReference{i, "Type" + std::to_string(i)}};
    // A second entry with an empty name makes some type lists longer than one.
    if (i % 3 == 0) typing.types.push_back(TypeReference{0, ""});
  } else if (typing.status == NodeTyping::Status::Ambiguous) {
    typing.candidates = {i, i + 1};
  }
  return typing;
}

// Node i points at reference i, which the envelope made for it. Optional members depend on
// remainders of i, so small products miss some: with four nodes, no node reaches i % 6 == 4 or 5
// and none has a state subaction or succession guard, while with eight nodes 4 and 5 have them.
DiagramNode node_of(std::size_t i, std::size_t count) {
  static constexpr const char* metaclasses[] = {"PartUsage", "PartDefinition", "ActionUsage", "FlowConnectionUsage",
                                                "StateUsage", "PortUsage", "Package", ""};
  DiagramNode node;
  node.presentation_key = "n" + std::to_string(i);
  node.reference = i;
  node.metaclass = metaclasses[i % 8];
  node.notation_role = static_cast<NotationRole>(i % 6);
  // Quotes, a tab and a two-byte UTF-8 letter make the JSON writer escape or pass through special
  // text. Node 0 gets this suffix; node 5 does not, since 5 % 4 == 1 leaves it without a name.
  if (i % 4 != 1) node.name = "part " + std::to_string(i) + (i % 5 == 0 ? " \"quoted\"\t\xC3\xA9" : "");
  if (i % 3 == 0) node.required_constraint_text = "mass <= " + std::to_string(i) + " [kg]";
  node.typing = typing_of(i);
  // Owners form a binary tree rooted at node 0: nodes 1 and 2 belong to 0, nodes 3 and 4 to 1. An
  // owner's index is always below its node's, so there is no cycle.
  if (i > 0) node.owner = (i - 1) / 2;
  node.source = i + 4;
  if (i % 2 == 0) {
    // The modulo wraps member indexes back to existing nodes: with four nodes, node 2 lists 3 and
    // 0. The second compartment is left without members to cover the empty list.
    node.compartments.push_back(Compartment{static_cast<CompartmentKind>(i % 12), MembershipOrigin::Direct,
                                            {(i + 1) % count, (i + 2) % count}});
    node.compartments.push_back(Compartment{static_cast<CompartmentKind>((i + 5) % 12), MembershipOrigin::Inherited, {}});
  }
  if (i % 3 == 1) node.multiplicity = i % 2 == 0 ? "[1]" : "[0..*]";
  if (i % 5 == 2) node.direction = "in";
  node.conjugated = i % 7 == 3;
  if (i % 6 == 4) node.state_subaction = "entry";
  if (i % 6 == 5) node.succession_guard = "[ready]";
  if (i % 9 == 2) node.feature_direction = "inout";
  return node;
}

// Cases 0 and 1 use node indexes, while 2 and 3 use count and count + 1, which lie past the last
// node and are the tooling id and first anchor in the reference list. The last two forms carry no
// index. The count must not be zero, as it is a divisor.
RelationshipTarget target_of(std::size_t i, std::size_t count) {
  RelationshipTarget target;
  switch (i % 6) {
    case 0: target.form = RelationshipTarget::Form::ResolvedNode; target.index = (i + 1) % count; break;
    case 1: target.form = RelationshipTarget::Form::Ambiguous; target.candidates = {0, (i + 2) % count}; break;
    case 2: target.form = RelationshipTarget::Form::ResolvedReference; target.index = count; break;
    case 3: target.form = RelationshipTarget::Form::Ambiguous; target.candidates = {count, count + 1}; break;
    case 4: target.form = RelationshipTarget::Form::Unresolved; break;
    default: target.form = RelationshipTarget::Form::Unsupported; break;
  }
  return target;
}

void fill_projection(DiagramProduct& out, std::size_t count) {
  Projection& p = out.projection;
  static constexpr const char* relationship_kinds[] = {"typing", "specializes", "subsetting", "featureTyping",
                                                       "viewExpose", "redefinition"};
  static constexpr const char* edge_kinds[] = {"containment", "connector", "flow", "succession",
                                               "transition",  "initial-state", "dependency", "Containment"};
  for (std::size_t i = 0; i < count; ++i) p.nodes.push_back(node_of(i, count));
  for (std::size_t i = 0; i < count && i < 2; ++i) p.exposed_roots.push_back(i);
  // Four nodes still give six relationships, one for each case of target_of; eight nodes give
  // four, which cover cases 0 to 3.
  const std::size_t relationships = count < 6 ? 6 : count / 2;
  for (std::size_t i = 0; i < relationships; ++i) {
    DiagramRelationship r;
    r.reference = count + 3;
    r.source = i % count;
    r.kind = relationship_kinds[i % 6];
    r.target = target_of(i, count);
    r.provenance = Provenance::Authored;
    if (i % 4 != 2) r.navigation = i % out.sources.size();
    p.relationships.push_back(std::move(r));
  }
  // At least eight edges, so each entry of edge_kinds is used, including the two spellings that
  // differ in case alone.
  const std::size_t edges = count < 8 ? 8 : count;
  for (std::size_t i = 0; i < edges; ++i) {
    DiagramEdge e;
    e.reference = i % count;
    e.source = i % count;
    e.target = (i + 1) % count;
    e.origin = (i * 7) % count;
    e.kind = edge_kinds[i % 8];
    e.provenance = i % 3 == 0 ? Provenance::Implied : Provenance::Authored;
    if (i % 5 != 0) e.navigation = (i + 1) % out.sources.size();
    p.edges.push_back(std::move(e));
  }
}

// Lists from, from + step and so on below count: every(4, 2, 1) gives 1 and 3. A start at or past
// count gives an empty list, and step must be positive or the loop does not end.
std::vector<std::uint64_t> every(std::size_t count, std::size_t step, std::size_t from = 0) {
  std::vector<std::uint64_t> out;
  for (std::size_t i = from; i < count; i += step) out.push_back(i);
  return out;
}

// Only a supported feature gets a label and navigation, and only an unsupported one a code and
// message; the other statuses stand alone.
ProjectionFeature feature_of(std::size_t i) {
  ProjectionFeature feature;
  feature.status = static_cast<ProjectionFeature::Status>(i % 6);
  if (feature.status == ProjectionFeature::Status::Supported) {
    feature.label = "guard " + std::to_string(i);
    feature.navigation = i;
  } else if (feature.status == ProjectionFeature::Status::Unsupported) {
    feature.code = "unsupported_feature";
    feature.message = "not drawn";
  }
  return feature;
}

TransitionTrigger trigger_of(std::size_t i) {
  TransitionTrigger trigger;
  trigger.status = static_cast<TransitionTrigger::Status>(i % 5);
  if (trigger.status == TransitionTrigger::Status::Accept) {
    trigger.label = "accept Signal";
    // i % 10 == 1 implies i % 5 == 1, so a target can appear only where Accept has the value 1.
    // Then trigger 1 has a target and trigger 6 has none, which covers the optional member both
    // ways.
    if (i % 10 == 1) trigger.target = TransitionTarget{"sig-" + std::to_string(i), "Signal"};
    trigger.navigation = i;
  } else if (trigger.status == TransitionTrigger::Status::Unsupported) {
    trigger.code = "unsupported_trigger";
    trigger.message = "via port";
  }
  return trigger;
}

// Fills the metadata and scene members of the product's own view kind and leaves the rest as
// constructed. It needs fill_projection to have run, since grid cells divide by the number of
// edges.
void fill_kind(DiagramProduct& out, std::size_t count) {
  Projection& p = out.projection;
  ProjectionMetadata& m = p.metadata;
  ProjectionScene& s = p.scene;
  switch (p.kind) {
    case Kind::GeneralView: m.roots = every(count, 3); break;
    case Kind::InterconnectionView:
      m.parts = every(count, 2);
      m.ports = every(count, 2, 1);
      m.connectors = every(count, 5);
      for (std::size_t i = 0; i < count / 4 + 2; ++i) {
        PortFamily family;
        family.general = {TypeReference{i, "Port" + std::to_string(i)}};
        if (i % 2 == 0) family.types = {TypeReference{i + 1, "~Port"}};
        family.connectors = every(count, 7, i % 7);
        m.port_families.push_back(std::move(family));
      }
      break;
    case Kind::ActionFlowView:
      m.actions = every(count, 2);
      m.control_nodes = every(count, 4, 1);
      break;
    case Kind::StateTransitionView: {
      m.states = every(count, 2);
      m.initial_nodes = {0};
      m.final_nodes = every(count, 9, 1);
      if (count % 2 == 0) s.frame = StateFrame{"state-machine", "machine", 1};
      // Three vertices at least, so each of the three vertex kinds occurs.
      const std::size_t vertices = count < 3 ? 3 : count;
      for (std::size_t i = 0; i < vertices; ++i) {
        s.vertices.push_back(
            StateVertex{"state-" + std::to_string(i), "S" + std::to_string(i), static_cast<StateVertexKind>(i % 3), i});
      }
      // Trigger status repeats after 5 and guard status after 6, so 30 transitions pair each
      // trigger status with each guard status once.
      const std::size_t transitions = vertices < 30 ? 30 : vertices;
      for (std::size_t i = 0; i < transitions; ++i) {
        StateTransition t;
        t.id = "transition-" + std::to_string(i);
        if (i % 3 != 0) t.label = "t" + std::to_string(i);
        t.source = i % vertices;
        t.target = (i + 1) % vertices;
        t.trigger = trigger_of(i);
        t.guard = feature_of(i);
        // The shift by 3 gives the effect a different status from the guard in the same
        // transition.
        t.effect = feature_of(i + 3);
        t.provenance = i % 4 == 0 ? Provenance::Implied : Provenance::Authored;
        t.navigation = i % out.sources.size();
        s.transitions.push_back(std::move(t));
      }
      break;
    }
    case Kind::SequenceView: {
      m.participants = every(count, 3);
      m.messages = every(count, 3, 1);
      s.lifelines = every(count, 3);
      // Source status repeats after 5 and order status after 3, so 15 messages pair them in every
      // combination.
      const std::size_t messages = count < 15 ? 15 : count;
      for (std::size_t i = 0; i < messages; ++i) {
        SequenceMessage message;
        message.node = i % count;
        if (i % 4 != 0) message.label = "m" + std::to_string(i);
        message.source.status = static_cast<SequenceEndpoint::Status>(i % 5);
        // A lifeline number is given only to a resolved endpoint; otherwise it stays 0. The order
        // value below follows the same rule.
        message.source.lifeline = message.source.status == SequenceEndpoint::Status::Resolved ? i % count : 0;
        message.target.status = static_cast<SequenceEndpoint::Status>((i + 2) % 5);
        message.target.lifeline = message.target.status == SequenceEndpoint::Status::Resolved ? (i + 1) % count : 0;
        message.order.status = static_cast<SequenceOrder::Status>(i % 3);
        message.order.value = message.order.status == SequenceOrder::Status::Resolved ? static_cast<std::uint32_t>(i) : 0;
        message.provenance = i % 2 == 0 ? Provenance::Authored : Provenance::Implied;
        message.navigation = i % out.sources.size();
        s.messages.push_back(std::move(message));
      }
      break;
    }
    case Kind::BrowserView:
      m.roots = every(count, 4);
      for (std::size_t i = 0; i < count; ++i) {
        m.rows.push_back(BrowserRow{i, "row/" + std::to_string(i), static_cast<MembershipKind>(i % 2),
                                    static_cast<LoadStatus>(i % 3)});
      }
      break;
    case Kind::GridView:
      m.layout = count % 2 == 0 ? GridLayoutKind::RelationshipMatrix : GridLayoutKind::ElementTable;
      m.grid_rows = every(count, 2);
      m.columns = every(count, 2, 1);
      // Each cell joins an even row to the odd column after it. Testing i + 1 < count drops the
      // last row of an odd count, which has no such column.
      for (std::size_t i = 0; i + 1 < count; i += 2) m.cells.push_back(GridCell{i, i + 1, i % p.edges.size()});
      break;
    case Kind::GeometryView:
      m.elements = every(count, 2);
      m.primitives = every(count, 2, 1);
      break;
  }
}

// Appends one reason for each code from first up to but not including last, with the details that
// code carries; codes under default have none.
void fill_reasons(DiagramProduct& out, std::size_t first, std::size_t last) {
  using Code = IncompleteReason::Code;
  for (std::size_t code = first; code < last; ++code) {
    IncompleteReason reason;
    reason.code = static_cast<Code>(code);
    switch (reason.code) {
      case Code::UnsupportedSyntax:
        reason.diagnostics = {SyntaxDiagnostic{"unsupported_member", "member not drawn", 2},
                              SyntaxDiagnostic{"parse_recovery", "text \"skipped\"", 3}};
        break;
      case Code::ExposureUnresolved:
      case Code::ExposureAmbiguous:
      case Code::ExposureUnsupported: reason.exposure = code; break;
      case Code::RelationshipUnresolved: reason.relationship_kind = "typing"; break;
      case Code::RelationshipAmbiguous: reason.relationship_kind = ""; break;
      case Code::RelationshipUnsupported: reason.relationship_kind = "featureTyping"; break;
      case Code::SequenceOrderingCycle:
        // The steps go from 1 to 2 and back to 1, so the witness closes; one lists further values
        // and the other has an empty list.
        reason.witness = {SequenceCycleStep{1, 2, {3, 4}, Provenance::Authored},
                          SequenceCycleStep{2, 1, {}, Provenance::Implied}};
        break;
      case Code::SequenceContentOmitted: reason.elements = {0, 5}; break;
      default: break;
    }
    out.completeness.reasons.push_back(std::move(reason));
  }
  // Judged from the whole list, so an empty range on a fresh product yields Complete.
  out.completeness.status = out.completeness.reasons.empty() ? CompletenessStatus::Complete
                                                             : CompletenessStatus::Incomplete;
}

}  // namespace

// The enumerator is the array index, so the names must keep the order of DiagramViewKind, and a
// new kind needs its name at the matching place.
const char* sample_name(DiagramViewKind kind) {
  static constexpr const char* names[] = {"general-view",  "interconnection-view", "action-flow-view",
                                          "state-transition-view", "sequence-view", "browser-view",
                                          "grid-view",     "geometry-view"};
  return names[static_cast<std::size_t>(kind)];
}

DiagramProduct sample_product(DiagramViewKind kind) {
  // Eight nodes give every typing status once.
  const std::size_t count = kind == Kind::GeneralView ? 8 : 4;
  DiagramProduct out = envelope(kind, count);
  fill_projection(out, count);
  fill_kind(out, count);
  // General holds every reason; sequence the two of its own; the rest none.
  if (kind == Kind::GeneralView) fill_reasons(out, 0, 16);
  // The end is exclusive, so these are codes 13 and 14.
  if (kind == Kind::SequenceView) fill_reasons(out, 13, 15);
  // Geometry carries the single code 12. For the five kinds with no call here, completeness keeps
  // its constructed state.
  if (kind == Kind::GeometryView) fill_reasons(out, 12, 13);
  return out;
}

// Unlike the samples, it gives every view kind all sixteen reasons. At least one node is needed,
// because relationships and edges are made even for small counts and take their indexes modulo it.
DiagramProduct generated_product(DiagramViewKind kind, std::size_t nodes) {
  DiagramProduct out = envelope(kind, nodes);
  fill_projection(out, nodes);
  fill_kind(out, nodes);
  fill_reasons(out, 0, 16);
  return out;
}

}  // namespace velmar::diagram::testing
