// The diagram product builder: the presentation-key check, the tables,
// the projection of every record in a fixed order into the typed records
// of records.hpp, and writing. Every step fills its record or returns the
// error text of the first faulty one; the first failure ends the build.
// The drawing takes the records as they are; the JSON forms are the
// writer's written form of the same records.

#include <map>
#include <optional>
#include <set>
#include <tuple>

#include "builder_tables.hpp"
#include "velmar/diagram/product/build.hpp"
#include "velmar/diagram/product/write.hpp"

namespace velmar::diagram {

namespace {

namespace ga = generator_api;
// A step's fault: the error text, or nothing when the record was filled.
using Fault = std::optional<std::string>;

// Evaluates a lookup that gives an index or an error text; an error leaves
// the enclosing function with that text.
#define VELMAR_TRY_INDEX(target, expression)                        \
  auto target##_result = (expression);                              \
  if (!target##_result) return std::move(target##_result).error(); \
  const std::uint64_t target = *target##_result
// Evaluates a step that gives a fault; a fault leaves the enclosing
// function.
#define VELMAR_TRY_FILL(expression) \
  if (Fault fault = (expression)) return fault

// Only Implied is singled out; any other value reads as Authored.
Provenance provenance_of(ga::DiagramProvenance provenance) {
  return provenance == ga::DiagramProvenance::Implied ? Provenance::Implied : Provenance::Authored;
}

// Turns occurrences into node indexes, in the order given and with duplicates kept. The output is
// cleared first, so a second call replaces the list. The first occurrence without an index ends
// the call with its error text and leaves the list partly filled; callers pass the fault on and
// the build drops the whole product.
Fault occurrence_list(const BuilderTables& tables, const std::vector<ga::DiagramOccurrenceIdentity>& list,
                      std::vector<std::uint64_t>& out) {
  out.clear();
  out.reserve(list.size());
  for (const auto& occurrence : list) {
    VELMAR_TRY_INDEX(index, node_index_of_occurrence(tables, occurrence));
    out.push_back(index);
  }
  return std::nullopt;
}

// Codes 0 to 5 are positions in the table, so code 2 gives "flow". From 6 on, the name comes from
// the relationship kind carried beside the code. The table order is therefore tied to the code
// values, and a new structural kind would need the limit raised here and in exact_edge_kind.
std::string edge_kind_name(const ga::DiagramEdgeKind& kind) {
  static constexpr std::string_view structural[] = {"containment", "connector",  "flow",
                                                   "succession",  "transition", "initial-state"};
  if (kind.code < 6) return std::string(structural[kind.code]);
  return std::string(ga::relationship_kind_name(kind.relationship));
}

// A missing bound reads as "*". Lower "1" and upper "1" give "[1]", lower "0" without an upper
// gives "[0..*]", and no bounds at all give "[*]". The bounds are compared as text, not as
// numbers.
std::string multiplicity_text(const ga::GeneratorMultiplicity& multiplicity) {
  const std::string lower = multiplicity.lower.value_or("*");
  const std::string upper = multiplicity.upper.value_or("*");
  if (lower == upper) return "[" + lower + "]";
  return "[" + lower + ".." + upper + "]";
}

// ---- references, sources, reasons -----------------------------------------

Fault project_semantic_reference(const BuilderTables& tables, const ga::DiagramReference& reference,
                                 SemanticReference& out) {
  using Kind = SemanticReference::Kind;
  // Each branch does its lookup before it sets any field, so a failed lookup leaves the record
  // untouched. The last branch uses std::get without a test: it takes whatever the three tests
  // above left over, and would throw if the variant held anything but a relationship reference.
  if (const auto* qualified = std::get_if<ga::QualifiedReference>(&reference)) {
    VELMAR_TRY_INDEX(document, document_index_of(tables, qualified->document, qualified->source_domain));
    out.kind = Kind::QualifiedName;
    out.document = document;
    out.qualified_name = qualified->qualified_name;
  } else if (const auto* tooling = std::get_if<ga::ToolingElementIdReference>(&reference)) {
    out.kind = Kind::ToolingElementId;
    out.element_id = tooling->element_id;
    out.source_domain = tooling->source_domain;
  } else if (const auto* anchor = std::get_if<ga::SourceAnchorReference>(&reference)) {
    VELMAR_TRY_INDEX(source, source_index_of(tables, anchor->document.view(), anchor->range));
    out.kind = Kind::SourceAnchor;
    out.source = source;
    out.owner_qualified_name = anchor->owner_qualified_name;
    out.metaclass = std::string(ga::metaclass_name(anchor->metaclass));
    out.source_domain = anchor->source_domain;
  } else {
    const auto& relationship = std::get<ga::RelationshipReference>(reference);
    // The relationship's source is itself stored as a reference, so a qualified reference is put
    // together from its document, name and domain and looked up. The lookup succeeds only if the
    // tables already hold that reference.
    VELMAR_TRY_INDEX(source, reference_index_of(tables, ga::DiagramReference{ga::QualifiedReference{
                                                            relationship.document, relationship.source_qualified_name,
                                                            relationship.source_domain}}));
    out.kind = Kind::Relationship;
    // Here the field is a position in the reference table, while in the source anchor branch it is
    // a position in the source table. The record's kind tells a reader which of the two applies.
    out.source = source;
    out.relationship_kind = std::string(ga::relationship_kind_name(relationship.relationship_kind));
    out.ordinal = relationship.ordinal;
  }
  return std::nullopt;
}

Fault project_sequence_cycle_step(const BuilderTables& tables, const ga::SequenceCycleStep& step,
                                  SequenceCycleStep& out) {
  // Each use of the macro declares a variable of the given name and a second one ending in
  // `_result`, so the names used within one scope must differ. It also expands to several
  // statements and cannot be the unbraced body of an `if`.
  VELMAR_TRY_INDEX(source, node_index_of_occurrence(tables, step.source));
  VELMAR_TRY_INDEX(target, node_index_of_occurrence(tables, step.target));
  VELMAR_TRY_FILL(occurrence_list(tables, step.events, out.events));
  out.source = source;
  out.target = target;
  out.provenance = provenance_of(step.provenance);
  return std::nullopt;
}

Fault project_incomplete_reason(const BuilderTables& tables, const ga::DiagramIncompleteReason& reason,
                                IncompleteReason& out) {
  // The code is the position of the active alternative in the variant. The enum and the variant
  // must keep the same order, or a reason would be written under another one's code.
  out.code = static_cast<IncompleteReason::Code>(reason.value.index());
  // The lambda names its return type because its branches return different things: an error string
  // from a lookup, a fault from a step, or nullopt.
  return std::visit(
      [&](const auto& body) -> Fault {
        using Body = std::decay_t<decltype(body)>;
        if constexpr (std::is_same_v<Body, ga::DiagramIncompleteReason::UnsupportedSyntax>) {
          out.diagnostics.reserve(body.diagnostics.size());
          for (const auto& diagnostic : body.diagnostics) {
            VELMAR_TRY_INDEX(source, source_index_of(tables, diagnostic.source));
            out.diagnostics.push_back(SyntaxDiagnostic{diagnostic.code, diagnostic.message, source});
          }
        } else if constexpr (std::is_same_v<Body, ga::DiagramIncompleteReason::SequenceOrderingCycle>) {
          out.witness.reserve(body.witness.size());
          for (const auto& step : body.witness) {
            // The step is appended first and filled in place. The reference stays valid during the
            // call, as the call does not touch the witness list.
            VELMAR_TRY_FILL(project_sequence_cycle_step(tables, step, out.witness.emplace_back()));
          }
        } else if constexpr (std::is_same_v<Body, ga::DiagramIncompleteReason::SequenceContentOmitted>) {
          VELMAR_TRY_FILL(occurrence_list(tables, body.elements, out.elements));
        } else if constexpr (requires { body.exposure; }) {
          // From here on a body is matched by the members it has, not by its type. The order
          // counts: a body with both an exposure and a relationship kind fills only the exposure.
          // A body that matches no branch keeps just its code.
          VELMAR_TRY_INDEX(exposure, reference_index_of(tables, body.exposure));
          out.exposure = exposure;
        } else if constexpr (requires { body.relationship_kind; }) {
          out.relationship_kind = body.relationship_kind;
        }
        return std::nullopt;
      },
      reason.value);
}

// ---- nodes, relationships, edges ------------------------------------------

Fault type_reference_list(const BuilderTables& tables, const std::vector<ga::DiagramTypeTarget>& entries,
                          std::vector<TypeReference>& out) {
  // Appends without clearing, unlike occurrence_list, so callers hand in a fresh list. Each entry
  // pairs the index of the type's reference with its label, in the order given.
  out.reserve(entries.size());
  for (const auto& entry : entries) {
    VELMAR_TRY_INDEX(reference, reference_index_of(tables, entry.reference));
    out.push_back(TypeReference{reference, entry.label});
  }
  return std::nullopt;
}

// The lookups run in a fixed order: typing, reference, owner, source, compartments. When several
// are faulty, this order decides which error text the build reports, so moving one changes the
// message for such input.
Fault project_node(const BuilderTables& tables, const ga::PublishedDiagramNode& node, DiagramNode& out) {
  out.typing.status = static_cast<NodeTyping::Status>(node.typing.variant);
  // Variants 1 and 2 carry types and variant 3 carries candidate references. For any other variant
  // both lists stay empty and only the status speaks.
  if (node.typing.variant == 1 || node.typing.variant == 2) {
    VELMAR_TRY_FILL(type_reference_list(tables, node.typing.types, out.typing.types));
  } else if (node.typing.variant == 3) {
    out.typing.candidates.reserve(node.typing.candidates.size());
    for (const auto& candidate : node.typing.candidates) {
      VELMAR_TRY_INDEX(index, reference_index_of(tables, candidate));
      out.typing.candidates.push_back(index);
    }
  }
  VELMAR_TRY_INDEX(reference, reference_index_of(tables, node.reference));
  // A node without an owner keeps the field empty. An owner that is named but has no index is an
  // error, not a missing owner.
  if (node.owner) {
    VELMAR_TRY_INDEX(index, node_index_of_occurrence(tables, *node.owner));
    out.owner = index;
  }
  VELMAR_TRY_INDEX(source, source_index_of(tables, node.source));
  out.compartments.reserve(node.compartments.size());
  for (const auto& compartment : node.compartments) {
    Compartment& projected = out.compartments.emplace_back();
    // The members are node indexes, so a compartment can list only occurrences that the tables
    // know as nodes.
    VELMAR_TRY_FILL(occurrence_list(tables, compartment.members, projected.members));
    projected.kind = static_cast<CompartmentKind>(compartment.kind);
    projected.provenance = static_cast<MembershipOrigin>(compartment.provenance);
  }
  out.presentation_key = node.presentation_key;
  out.reference = reference;
  out.metaclass = std::string(ga::metaclass_name(node.metaclass));
  out.notation_role = static_cast<NotationRole>(node.notation_role);
  out.name = node.name;
  out.required_constraint_text = node.required_constraint_text;
  out.source = source;
  if (node.multiplicity) out.multiplicity = multiplicity_text(*node.multiplicity);
  out.direction = node.direction;
  out.conjugated = node.conjugated;
  out.state_subaction = node.state_subaction;
  out.succession_guard = node.succession_guard;
  out.feature_direction = node.feature_direction;
  out.is_end = node.is_end;
  out.is_reference = node.is_reference;
  return std::nullopt;
}

Fault optional_source(const BuilderTables& tables, const std::optional<ga::SourceReference>& source,
                      std::optional<std::uint64_t>& out) {
  // A missing source is no fault: the output stays as it was and the step succeeds. Only a source
  // that is present but not in the tables fails.
  if (!source) return std::nullopt;
  VELMAR_TRY_INDEX(index, source_index_of(tables, *source));
  out = index;
  return std::nullopt;
}

Fault project_relationship(const BuilderTables& tables, const ga::PublishedDiagramRelationship& relationship,
                           DiagramRelationship& out) {
  using Form = RelationshipTarget::Form;
  RelationshipTarget& target = out.target;
  // A resolved target takes its form from the occurrence it carries. One occurrence becomes a node
  // index, and a list becomes an ambiguous target. With neither, the target is known only by its
  // reference, and the index is then a position in the reference table.
  if (const auto* resolved = std::get_if<ga::DiagramResolvedTarget>(&relationship.target)) {
    if (const auto* one = std::get_if<ga::DiagramOccurrenceIdentity>(&resolved->occurrence)) {
      VELMAR_TRY_INDEX(node, node_index_of_occurrence(tables, *one));
      target.form = Form::ResolvedNode;
      target.index = node;
    } else if (const auto* many = std::get_if<std::vector<ga::DiagramOccurrenceIdentity>>(&resolved->occurrence)) {
      VELMAR_TRY_FILL(occurrence_list(tables, *many, target.candidates));
      target.form = Form::Ambiguous;
    } else {
      VELMAR_TRY_INDEX(reference, reference_index_of(tables, resolved->reference));
      target.form = Form::ResolvedReference;
      target.index = reference;
    }
  } else if (const auto* ambiguous = std::get_if<std::vector<ga::DiagramResolvedTarget>>(&relationship.target)) {
    target.candidates.reserve(ambiguous->size());
    for (const auto& candidate : *ambiguous) {
      VELMAR_TRY_INDEX(reference, reference_index_of(tables, candidate.reference));
      target.candidates.push_back(reference);
    }
    target.form = Form::Ambiguous;
  } else if (std::holds_alternative<ga::UnresolvedEnd>(relationship.target)) {
    // An unresolved or unsupported target sets only the form, so a reader must check the form
    // before using the index or the candidates.
    target.form = Form::Unresolved;
  } else {
    target.form = Form::Unsupported;
  }
  VELMAR_TRY_INDEX(reference, reference_index_of(tables, relationship.reference));
  VELMAR_TRY_INDEX(source, node_index_of_occurrence(tables, relationship.source_occurrence));
  VELMAR_TRY_FILL(optional_source(tables, relationship.location, out.navigation));
  out.reference = reference;
  out.source = source;
  out.kind = std::string(ga::relationship_kind_name(relationship.kind));
  // A constant is enough because build_records skips implied relationships before it calls this
  // step.
  out.provenance = Provenance::Authored;
  return std::nullopt;
}

// Both ends and the origin must be known as nodes; an edge to an occurrence without an index fails
// the whole build rather than being left out. The navigation is optional. The record's own fields
// are set only after every lookup has passed.
Fault project_edge(const BuilderTables& tables, const ga::PublishedDiagramEdge& edge, DiagramEdge& out) {
  VELMAR_TRY_INDEX(reference, reference_index_of(tables, edge.reference));
  VELMAR_TRY_INDEX(source, node_index_of_occurrence(tables, edge.source_occurrence));
  VELMAR_TRY_INDEX(target, node_index_of_occurrence(tables, edge.target_occurrence));
  VELMAR_TRY_INDEX(origin, node_index_of_occurrence(tables, edge.origin));
  VELMAR_TRY_FILL(optional_source(tables, edge.navigation, out.navigation));
  out.reference = reference;
  out.source = source;
  out.target = target;
  out.origin = origin;
  out.kind = edge_kind_name(edge.kind);
  out.provenance = provenance_of(edge.provenance);
  return std::nullopt;
}

// ---- metadata ---------------------------------------------------------------

// The exact identity of a reference for grid-cell matching: every field of
// the publication's value, a metaclass or kind held as `Other` apart from
// the named one of the same text.
ReferenceKey exact_key_of(const ga::DiagramReference& reference) {
  // The shared key supplies the text fields and this adds the flag. Qualified and tooling
  // references have no kind that can be `Other`, so their flag stays false.
  ReferenceKey key = reference_key_of(reference);
  bool other = false;
  if (const auto* anchor = std::get_if<ga::SourceAnchorReference>(&reference)) other = anchor->metaclass.is_other();
  if (const auto* relationship = std::get_if<ga::RelationshipReference>(&reference)) {
    other = relationship->relationship_kind.is_other();
  }
  key.other_name = other;
  return key;
}
// One key per step of the path, in path order. Two occurrences match only if their paths have the
// same length and agree at every step.
NodeKey exact_path_of(const ga::DiagramOccurrenceIdentity& occurrence) {
  NodeKey key;
  key.reserve(occurrence.semantic_path.size());
  for (const auto& step : occurrence.semantic_path) key.push_back(exact_key_of(step));
  return key;
}
// A structural code stands alone, and its relationship field is ignored. Otherwise a first byte of
// 1 or 0 tells an `Other` kind from the named kind with the same text. The count-and-character
// constructor is needed because a plain literal "\0" would give an empty string.
std::pair<std::uint8_t, std::string> exact_edge_kind(const ga::DiagramEdgeKind& kind) {
  if (kind.code < 6) return {kind.code, std::string()};
  return {kind.code, std::string(1, kind.relationship.is_other() ? '\1' : '\0') +
                         std::string(ga::relationship_kind_name(kind.relationship))};
}

// The first edge, in list order, for each (source, target, origin, kind).
using EdgeMatchKey = std::tuple<NodeKey, NodeKey, NodeKey, std::pair<std::uint8_t, std::string>>;
std::map<EdgeMatchKey, std::uint64_t> edge_match_index(const std::vector<ga::PublishedDiagramEdge>& edges) {
  std::map<EdgeMatchKey, std::uint64_t> index;
  for (std::size_t i = 0; i < edges.size(); ++i) {
    const auto& edge = edges[i];
    // emplace leaves an existing entry alone, which is what makes the first of equal edges win.
    // The stored position also holds for the projected edges, because build_records projects every
    // edge in the same order and skips none.
    index.emplace(EdgeMatchKey{exact_path_of(edge.source_occurrence), exact_path_of(edge.target_occurrence),
                               exact_path_of(edge.origin), exact_edge_kind(edge.kind)},
                  i);
  }
  return index;
}

// Fills only the lists that belong to the metadata's own kind; the others stay empty. The kind is
// not compared with the view's kind here, since build_records does that afterwards. The edges are
// needed for the grid view alone.
Fault project_view_metadata(const BuilderTables& tables, const ga::DiagramViewMetadata& metadata,
                            const std::vector<ga::PublishedDiagramEdge>& edges, ProjectionMetadata& out) {
  switch (metadata.kind) {
    case DiagramViewKind::GeneralView: return occurrence_list(tables, metadata.roots, out.roots);
    case DiagramViewKind::InterconnectionView:
      out.port_families.reserve(metadata.port_families.size());
      for (const auto& family : metadata.port_families) {
        PortFamily& projected = out.port_families.emplace_back();
        // Within a family the general and specific types are positions in the reference table,
        // while the connectors are positions in the node list.
        VELMAR_TRY_FILL(type_reference_list(tables, family.general, projected.general));
        VELMAR_TRY_FILL(type_reference_list(tables, family.types, projected.types));
        VELMAR_TRY_FILL(occurrence_list(tables, family.connectors, projected.connectors));
      }
      VELMAR_TRY_FILL(occurrence_list(tables, metadata.parts, out.parts));
      VELMAR_TRY_FILL(occurrence_list(tables, metadata.ports, out.ports));
      return occurrence_list(tables, metadata.connectors, out.connectors);
    case DiagramViewKind::ActionFlowView:
      VELMAR_TRY_FILL(occurrence_list(tables, metadata.actions, out.actions));
      return occurrence_list(tables, metadata.control_nodes, out.control_nodes);
    case DiagramViewKind::StateTransitionView:
      VELMAR_TRY_FILL(occurrence_list(tables, metadata.states, out.states));
      VELMAR_TRY_FILL(occurrence_list(tables, metadata.initial_nodes, out.initial_nodes));
      return occurrence_list(tables, metadata.final_nodes, out.final_nodes);
    case DiagramViewKind::SequenceView:
      VELMAR_TRY_FILL(occurrence_list(tables, metadata.participants, out.participants));
      return occurrence_list(tables, metadata.messages, out.messages);
    case DiagramViewKind::BrowserView:
      VELMAR_TRY_FILL(occurrence_list(tables, metadata.roots, out.roots));
      out.rows.reserve(metadata.rows.size());
      for (const auto& row : metadata.rows) {
        VELMAR_TRY_INDEX(node, node_index_of_occurrence(tables, row.node));
        // The membership and load status are cast by value, so the numbers on both sides must
        // agree.
        out.rows.push_back(BrowserRow{node, row.key, static_cast<MembershipKind>(row.membership),
                                      static_cast<LoadStatus>(row.members)});
      }
      return std::nullopt;
    case DiagramViewKind::GridView:
      // Any layout other than ElementTable is written as a relationship matrix.
      out.layout = metadata.layout == ga::DiagramGridLayout::ElementTable ? GridLayoutKind::ElementTable
                                                                           : GridLayoutKind::RelationshipMatrix;
      VELMAR_TRY_FILL(occurrence_list(tables, metadata.grid_rows, out.grid_rows));
      VELMAR_TRY_FILL(occurrence_list(tables, metadata.columns, out.columns));
      // The index copies the full paths of every edge, so it is built only when there are cells to
      // match, and once for all of them.
      if (!metadata.cells.empty()) {
        const auto index = edge_match_index(edges);
        out.cells.reserve(metadata.cells.size());
        for (const auto& cell : metadata.cells) {
          // The row stands for the edge's source and the column for its target. For an edge from A
          // to B, the cell in row A and column B matches; the cell in row B and column A needs an
          // edge of its own from B to A.
          auto found = index.find(EdgeMatchKey{exact_path_of(cell.row), exact_path_of(cell.column),
                                               exact_path_of(cell.origin), exact_edge_kind(cell.kind)});
          // The returned string is the fault, so one cell without an edge ends the build.
          if (found == index.end()) return std::string("grid cell names no projected edge");
          VELMAR_TRY_INDEX(row, node_index_of_occurrence(tables, cell.row));
          VELMAR_TRY_INDEX(column, node_index_of_occurrence(tables, cell.column));
          out.cells.push_back(GridCell{row, column, found->second});
        }
      }
      return std::nullopt;
    case DiagramViewKind::GeometryView:
      VELMAR_TRY_FILL(occurrence_list(tables, metadata.elements, out.elements));
      return occurrence_list(tables, metadata.primitives, out.primitives);
  }
  // Reached only for a kind value outside the cases above; such metadata is left empty without an
  // error.
  return std::nullopt;
}

// ---- scenes -----------------------------------------------------------------

Fault project_transition_trigger(const BuilderTables& tables, const ga::DiagramTransitionTrigger& trigger,
                                 TransitionTrigger& out) {
  out.status = static_cast<TransitionTrigger::Status>(trigger.variant);
  // Variant 1 has a label, a source and perhaps an element. Variant 2 has the code and message of
  // what is not supported. Any other variant leaves only the status set. The source is looked up
  // for variant 1 alone, so the other variants cannot fail here.
  if (trigger.variant == 1) {
    VELMAR_TRY_INDEX(navigation, source_index_of(tables, trigger.source));
    out.label = trigger.label;
    if (trigger.element) out.target = TransitionTarget{trigger.element->semantic_id, trigger.element->label};
    out.navigation = navigation;
  } else if (trigger.variant == 2) {
    out.code = trigger.unsupported.feature;
    out.message = trigger.unsupported.message;
  }
  return std::nullopt;
}

Fault project_projection_feature(const BuilderTables& tables, const ga::DiagramSceneFeature& feature,
                                 ProjectionFeature& out) {
  // The status is the variant number itself, so the enum values must match the variants tested
  // below. Guards and effects both come through here.
  out.status = static_cast<ProjectionFeature::Status>(feature.variant);
  if (feature.variant == 1) {
    VELMAR_TRY_INDEX(navigation, source_index_of(tables, feature.source));
    out.label = feature.label;
    out.navigation = navigation;
  } else if (feature.variant == 2) {
    out.code = feature.unsupported.feature;
    out.message = feature.unsupported.message;
  }
  return std::nullopt;
}

// Transitions are projected first, then the frame, then the vertices, so a bad transition is
// reported before a bad vertex. The transitions can come first because they refer to vertices by
// position, and the positions are known from the published list.
Fault project_state_scene(const BuilderTables& tables, const ga::DiagramScene& scene, ProjectionScene& out) {
  // Vertex ids to positions; of equal ids the last vertex wins.
  std::map<std::string_view, std::uint64_t> vertex_index;
  // Ids "a", "b", "a" give a = 2 and b = 1, so a transition from "a" starts at position 2. The
  // keys are views into the scene's own strings, which stay in place for the whole call.
  for (std::size_t i = 0; i < scene.vertices.size(); ++i) vertex_index[scene.vertices[i].id] = i;
  out.transitions.reserve(scene.transitions.size());
  for (std::size_t i = 0; i < scene.transitions.size(); ++i) {
    const auto& transition = scene.transitions[i];
    auto source = vertex_index.find(transition.source);
    if (source == vertex_index.end()) {
      return "state transition source `" + transition.source + "` is not a scene vertex";
    }
    auto target = vertex_index.find(transition.target);
    if (target == vertex_index.end()) {
      return "state transition target `" + transition.target + "` is not a scene vertex";
    }
    // Appended only after both ends were found. The reference stays valid while the record is
    // filled, as nothing else is added to the list in the same round.
    StateTransition& projected = out.transitions.emplace_back();
    VELMAR_TRY_FILL(project_transition_trigger(tables, transition.trigger, projected.trigger));
    VELMAR_TRY_FILL(project_projection_feature(tables, transition.guard, projected.guard));
    VELMAR_TRY_FILL(project_projection_feature(tables, transition.effect, projected.effect));
    VELMAR_TRY_INDEX(navigation, source_index_of(tables, transition.navigation));
    // The id is made from the position; the published ids of the vertices serve only to find the
    // ends above and are not written out.
    projected.id = "transition-" + std::to_string(i);
    projected.label = transition.label;
    projected.source = source->second;
    projected.target = target->second;
    projected.provenance = provenance_of(transition.provenance);
    projected.navigation = navigation;
  }
  if (scene.frame) {
    VELMAR_TRY_INDEX(navigation, source_index_of(tables, scene.frame->source));
    // The id is fixed, as a scene has at most one frame.
    out.frame = StateFrame{"state-machine", scene.frame->name, navigation};
  }
  out.vertices.reserve(scene.vertices.size());
  for (std::size_t i = 0; i < scene.vertices.size(); ++i) {
    const auto& vertex = scene.vertices[i];
    VELMAR_TRY_INDEX(navigation, source_index_of(tables, vertex.navigation));
    // One vertex is added per published vertex, in the same order, which keeps the positions
    // stored in the transitions right. Skipping or sorting vertices here would point the
    // transitions at the wrong states.
    out.vertices.push_back(
        StateVertex{"state-" + std::to_string(i), vertex.label, static_cast<StateVertexKind>(vertex.kind), navigation});
  }
  return std::nullopt;
}

Fault project_sequence_endpoint(const BuilderTables& tables, const ga::DiagramSequenceEndpoint& endpoint,
                                SequenceEndpoint& out) {
  out.status = static_cast<SequenceEndpoint::Status>(endpoint.variant);
  // Only variant 0 names a lifeline. For the others the status is the whole content, and the
  // lifeline field should not be read.
  if (endpoint.variant == 0) {
    VELMAR_TRY_INDEX(lifeline, node_index_of_occurrence(tables, endpoint.occurrence));
    out.lifeline = lifeline;
  }
  return std::nullopt;
}

Fault project_sequence_message(const BuilderTables& tables, const ga::DiagramSequenceMessage& message,
                               SequenceMessage& out) {
  VELMAR_TRY_INDEX(node, node_index_of_occurrence(tables, message.node));
  VELMAR_TRY_FILL(project_sequence_endpoint(tables, message.source, out.source));
  VELMAR_TRY_FILL(project_sequence_endpoint(tables, message.target, out.target));
  out.order.status = static_cast<SequenceOrder::Status>(message.order.variant);
  // The order value has a meaning only with variant 0; otherwise it keeps its initial value and
  // the status says why there is none.
  if (message.order.variant == 0) out.order.value = message.order.index;
  VELMAR_TRY_INDEX(navigation, source_index_of(tables, message.navigation));
  out.node = node;
  out.label = message.label;
  out.provenance = provenance_of(message.provenance);
  out.navigation = navigation;
  return std::nullopt;
}

// Only state and sequence views have scene content. For every other kind the scene stays empty,
// and that counts as success.
Fault project_scene(const BuilderTables& tables, const ga::DiagramScene& scene, ProjectionScene& out) {
  if (scene.kind == DiagramViewKind::StateTransitionView) return project_state_scene(tables, scene, out);
  if (scene.kind != DiagramViewKind::SequenceView) return std::nullopt;
  VELMAR_TRY_FILL(occurrence_list(tables, scene.lifelines, out.lifelines));
  out.messages.reserve(scene.messages.size());
  for (const auto& message : scene.messages) {
    VELMAR_TRY_FILL(project_sequence_message(tables, message, out.messages.emplace_back()));
  }
  return std::nullopt;
}

// Appends one default record per input and lets the step fill it in place. The first fault stops
// the loop and leaves a half-filled record at the end, so the list must be dropped after a fault.
// The output is not cleared, and output positions follow input positions when the list starts
// empty.
template <typename Record, typename Projected, typename Step>
Fault project_list(const std::vector<Record>& records, std::vector<Projected>& out, Step step) {
  out.reserve(out.size() + records.size());
  for (const Record& record : records) {
    VELMAR_TRY_FILL(step(record, out.emplace_back()));
  }
  return std::nullopt;
}

#undef VELMAR_TRY_FILL
#undef VELMAR_TRY_INDEX

}  // namespace

namespace {

// Every record projected in the fixed order.
common::Result<DiagramProduct, std::string> build_records(const ga::DiagramPublication& publication) {
  {
    // The set holds views into the publication's nodes, so no keys are copied. This runs before
    // the tables are built, so a bad key is reported ahead of any lookup error. An empty key fails
    // at once; of two equal keys the second one fails.
    std::set<std::string_view> keys;
    for (const auto& node : publication.nodes) {
      if (node.presentation_key.empty() || !keys.insert(node.presentation_key).second) {
        return common::failure(std::string("diagram presentation keys must be nonempty and unique within a projection"));
      }
    }
  }
  const DiagramViewKind kind = publication.selected_view.kind;
  // Every later step turns references, sources and occurrences into indexes through these tables,
  // so they must be complete before the first record is projected.
  auto built = build_tables(publication);
  if (!built) return common::failure(std::move(built).error());
  const BuilderTables& tables = *built;

  DiagramProduct product;
  // Takes the text out of a fault that is known to be set; calling it with an empty one would be
  // undefined.
  const auto fail = [](Fault fault) { return common::failure(std::move(*fault)); };
  if (Fault fault = project_list(publication.incomplete_reasons, product.completeness.reasons,
                                 [&](const auto& reason, IncompleteReason& out) {
                                   return project_incomplete_reason(tables, reason, out);
                                 })) {
    return fail(std::move(fault));
  }
  // Table order is kept because the other records hold positions in this list as their reference
  // indexes.
  if (Fault fault = project_list(tables.references, product.references,
                                 [&](const ga::DiagramReference* reference, SemanticReference& out) {
                                   return project_semantic_reference(tables, *reference, out);
                                 })) {
    return fail(std::move(fault));
  }
  {
    auto reference = reference_index_of(tables, publication.selected_view.reference);
    if (!reference) return common::failure(std::move(reference).error());
    auto source = source_index_of(tables, publication.selected_view.source);
    if (!source) return common::failure(std::move(source).error());
    product.selected_view = SelectedView{*reference, kind, publication.selected_view.name, *source};
  }
  Projection& projection = product.projection;
  projection.kind = kind;
  if (Fault fault = occurrence_list(tables, publication.exposed_roots, projection.exposed_roots)) {
    return fail(std::move(fault));
  }
  if (Fault fault = project_list(publication.nodes, projection.nodes, [&](const auto& node, DiagramNode& out) {
        return project_node(tables, node, out);
      })) {
    return fail(std::move(fault));
  }
  for (const auto& relationship : publication.relationships) {
    // Implied relationships are left out, so a position in the projected list can differ from the
    // one in the publication. With the publication holding authored, implied, authored, the third
    // becomes position 1. The skip is also why this is a plain loop and not a project_list call.
    if (relationship.provenance == ga::DiagramProvenance::Implied) continue;
    if (Fault fault = project_relationship(tables, relationship, projection.relationships.emplace_back())) {
      return fail(std::move(fault));
    }
  }
  if (Fault fault = project_list(publication.edges, projection.edges, [&](const auto& edge, DiagramEdge& out) {
        return project_edge(tables, edge, out);
      })) {
    return fail(std::move(fault));
  }
  // Gets the published edges, not the projected ones, because grid cells are matched on full
  // occurrence paths and the projected edges keep only indexes.
  if (Fault fault = project_view_metadata(tables, publication.metadata, publication.edges, projection.metadata)) {
    return fail(std::move(fault));
  }
  if (Fault fault = project_scene(tables, publication.scene, projection.scene)) return fail(std::move(fault));

  // The metadata and the scene are those of the view's kind: the schema
  // has no other place for them.
  for (const auto& [part, part_kind] : {std::pair{"metadata", publication.metadata.kind},
                                         std::pair{"scene", publication.scene.kind}}) {
    // Tested after both parts were projected, so an error inside the metadata or the scene is
    // reported before a mismatch of kinds. The metadata is compared first and is the part named
    // when both differ.
    if (part_kind != kind) {
      return common::failure("diagram product violates the schema-" + std::to_string(kDiagramProductSchemaVersion) +
                             " wire contract: the " + part + " is of kind `" +
                             std::string(view_kind_names()[static_cast<std::size_t>(part_kind)]) +
                             "`, the projection of kind `" +
                             std::string(view_kind_names()[static_cast<std::size_t>(kind)]) + "`");
    }
  }
  product.model_digest = publication.model_digest;
  // `tables` refers to the same object these lists are moved out of, so this must stay after the
  // last lookup.
  product.documents = std::move(built->documents);
  product.sources = std::move(built->sources);
  // Derived from the list and not read from the publication: a single reason makes the product
  // incomplete.
  product.completeness.status =
      product.completeness.reasons.empty() ? CompletenessStatus::Complete : CompletenessStatus::Incomplete;
  return product;
}

}  // namespace

// Builds the records, gives them their written form and then writes that. A fault in the records
// and a failure of the writer both come back as plain error text, so the caller need not tell them
// apart.
common::Result<std::string, std::string> build_diagram_product_json(const ga::DiagramPublication& publication,
                                                                    bool pretty) {
  auto records = build_records(publication);
  if (!records) return common::failure(std::move(records).error());
  const ProductEnvelope envelope = written_form(*records);
  auto written = pretty ? write_diagram_product_pretty(envelope) : write_diagram_product_compact(envelope);
  if (!written) return common::failure(serialization_error_text(written.error()));
  std::string text = std::move(written).value();
  // Only the pretty form ends with a newline; the compact text ends with the writer's last
  // character.
  if (pretty) text.push_back('\n');
  return text;
}

common::Result<std::string, std::string> build_diagram_product(const ga::DiagramPublication& publication) {
  return build_diagram_product_json(publication, true);
}

common::Result<std::string, std::string> build_diagram_product_compact(const ga::DiagramPublication& publication) {
  return build_diagram_product_json(publication, false);
}

// For callers that take the records without any JSON. As no writer runs on this path, the text
// check is made here explicitly, and its fault is worded by the same function that words the
// writer's errors.
common::Result<DiagramProduct, std::string> build_diagram_product_records(const ga::DiagramPublication& publication) {
  auto records = build_records(publication);
  if (!records) return common::failure(std::move(records).error());
  if (auto fault = product_utf8_fault(*records)) return common::failure(serialization_error_text(*fault));
  return records;
}

}  // namespace velmar::diagram
