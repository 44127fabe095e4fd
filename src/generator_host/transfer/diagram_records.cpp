// The transfer form of a view's diagram publication, record by record in
// field order. Provenances, notation roles and compartment kinds are one
// byte each; the incomplete reasons, typing states, endpoints, edge kinds,
// metadata and scenes are variants by their numbers.

#include <type_traits>

#include "velmar/generator_host/transfer/records.hpp"

namespace velmar::generator_host {

// encode_reason writes the alternative's index as its wire number, so reordering, inserting or
// removing an alternative would change what readers see. These checks stop the build on a changed
// count or when one of the pinned alternatives moves.
static_assert(std::variant_size_v<api::DiagramIncompleteReason::Value> == 16);
static_assert(std::is_same_v<std::variant_alternative_t<1, api::DiagramIncompleteReason::Value>,
                             api::DiagramIncompleteReason::UnsupportedSyntax>);
static_assert(std::is_same_v<std::variant_alternative_t<14, api::DiagramIncompleteReason::Value>,
                             api::DiagramIncompleteReason::SequenceOrderingCycle>);
static_assert(std::is_same_v<std::variant_alternative_t<15, api::DiagramIncompleteReason::Value>,
                             api::DiagramIncompleteReason::SequenceContentOmitted>);
// The indexes of these two variants go on the wire as well. Alternatives 0 and 1 carry data in the
// encoders below; the later ones are written as their number alone.
static_assert(std::variant_size_v<api::DiagramRelationshipTarget> == 4);
static_assert(std::is_same_v<std::variant_alternative_t<1, api::DiagramRelationshipTarget>,
                             std::vector<api::DiagramResolvedTarget>>);
static_assert(std::variant_size_v<api::DiagramTargetOccurrence> == 3);
static_assert(static_cast<std::uint8_t>(api::DiagramProvenance::Implied) == 1);
static_assert(static_cast<std::uint8_t>(api::DiagramGridLayout::ElementTable) == 1);

namespace {

// An occurrence has no wrapper or tag of its own: its bytes are just those of its semantic path.
void encode_occurrence(TransferWriter& out, const api::DiagramOccurrenceIdentity& value) {
  encode(out, value.semantic_path);
}

// The list template in records.hpp calls encode for each item, while occurrences are written by
// encode_occurrence, so the count and the loop are spelled out here. An empty list is the single
// byte 0.
void encode_occurrences(TransferWriter& out, const std::vector<api::DiagramOccurrenceIdentity>& value) {
  out.count(value.size());
  for (const auto& item : value) encode_occurrence(out, item);
}

void encode_provenance(TransferWriter& out, api::DiagramProvenance value) {
  out.byte(static_cast<std::uint8_t>(value));
}

void encode_type_targets(TransferWriter& out, const std::vector<api::DiagramTypeTarget>& value) {
  out.count(value.size());
  for (const auto& target : value) {
    encode(out, target.reference);
    out.text(target.label);
  }
}

// The index goes first because it is all a reader has to tell which fields follow. The branches
// are chosen at compile time from the alternative's type or its members, and an alternative that
// matches none adds nothing after its number. A new alternative with other fields would therefore
// still compile, with those fields left out.
void encode_reason(TransferWriter& out, const api::DiagramIncompleteReason& reason) {
  using R = api::DiagramIncompleteReason;
  out.variant(static_cast<std::uint32_t>(reason.value.index()));
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, R::UnsupportedSyntax>) {
          out.count(value.diagnostics.size());
          for (const auto& diagnostic : value.diagnostics) {
            out.text(diagnostic.code);
            out.text(diagnostic.message);
            encode(out, diagnostic.source);
          }
        } else if constexpr (std::is_same_v<T, R::SequenceOrderingCycle>) {
          out.count(value.witness.size());
          for (const auto& step : value.witness) {
            encode_occurrence(out, step.source);
            encode_occurrence(out, step.target);
            encode_occurrences(out, step.events);
            // Written as a variant number here, not through encode_provenance. For values below
            // 128 both forms give the same single byte, since LEB128 needs a second byte only from
            // 128 on.
            out.variant(static_cast<std::uint32_t>(step.provenance));
          }
        } else if constexpr (std::is_same_v<T, R::SequenceContentOmitted>) {
          encode_occurrences(out, value.elements);
        } else if constexpr (requires { value.exposure; }) {
          encode(out, value.exposure);
        } else if constexpr (requires { value.relationship_kind; }) {
          out.text(value.relationship_kind);
        }
      },
      reason.value);
}

// The format has no field names or tags to skip by, so the order of these writes is the contract
// with the reader. Moving, adding or dropping one shifts the meaning of the bytes after it.
void encode_node(TransferWriter& out, const api::PublishedDiagramNode& node) {
  out.text(node.presentation_key);
  encode_occurrence(out, node.occurrence);
  encode(out, node.reference);
  encode(out, node.metaclass);
  out.byte(static_cast<std::uint8_t>(node.notation_role));
  encode(out, node.name);
  encode(out, node.required_constraint_text);
  // The number decides which list follows: the types for 1 and 2, the candidates for 3, and
  // nothing for another value. Data left in a list that the number does not select is not written.
  out.variant(node.typing.variant);
  if (node.typing.variant == 1 || node.typing.variant == 2) encode_type_targets(out, node.typing.types);
  if (node.typing.variant == 3) encode(out, node.typing.candidates);
  // The optional template needs an encode overload for its value and occurrences are written by
  // encode_occurrence, so the tag and the value are written by hand.
  out.option_tag(node.owner.has_value());
  if (node.owner) encode_occurrence(out, *node.owner);
  encode(out, node.source);
  out.count(node.compartments.size());
  for (const auto& compartment : node.compartments) {
    out.byte(compartment.kind);
    out.byte(compartment.provenance);
    encode_occurrences(out, compartment.members);
  }
  encode(out, node.multiplicity);
  encode(out, node.direction);
  out.boolean(node.conjugated);
  encode(out, node.state_subaction);
  encode(out, node.succession_guard);
  encode(out, node.feature_direction);
}

void encode_resolved_target(TransferWriter& out, const api::DiagramResolvedTarget& target) {
  encode(out, target.reference);
  // Index 0 is followed by one occurrence and index 1 by a counted list. Index 2 ends the target
  // here, since neither test below matches.
  out.variant(static_cast<std::uint32_t>(target.occurrence.index()));
  if (const auto* one = std::get_if<0>(&target.occurrence)) encode_occurrence(out, *one);
  if (const auto* many = std::get_if<1>(&target.occurrence)) encode_occurrences(out, *many);
}

void encode_relationship(TransferWriter& out, const api::PublishedDiagramRelationship& relationship) {
  encode(out, relationship.reference);
  encode(out, relationship.source);
  encode_occurrence(out, relationship.source_occurrence);
  encode(out, relationship.kind);
  // A single target follows index 0 without a count, while index 1 brings a count first. A list of
  // two targets is thus 1, 2 and then both targets; a list of one is 1, 1 and the target, which
  // differs from the single form. Indexes 2 and 3 have no data.
  out.variant(static_cast<std::uint32_t>(relationship.target.index()));
  if (const auto* one = std::get_if<0>(&relationship.target)) encode_resolved_target(out, *one);
  if (const auto* many = std::get_if<1>(&relationship.target)) {
    out.count(many->size());
    for (const auto& target : *many) encode_resolved_target(out, target);
  }
  encode_provenance(out, relationship.provenance);
  encode(out, relationship.location);
}

void encode_edge_kind(TransferWriter& out, const api::DiagramEdgeKind& kind) {
  out.variant(kind.code);
  // Code 6 alone carries a relationship kind. A reader must use the same condition, because
  // nothing in the bytes marks whether the field is there.
  if (kind.code == 6) encode(out, kind.relationship);
}

void encode_edge(TransferWriter& out, const api::PublishedDiagramEdge& edge) {
  encode(out, edge.reference);
  encode(out, edge.source);
  encode(out, edge.target);
  encode_occurrence(out, edge.source_occurrence);
  encode_occurrence(out, edge.target_occurrence);
  encode_occurrence(out, edge.origin);
  encode_edge_kind(out, edge.kind);
  encode_provenance(out, edge.provenance);
  encode(out, edge.navigation);
}

// The kind comes first and selects the lists that follow, so a reader must know the layout of each
// kind. Lists filled in for another kind are dropped without notice. The roots serve two kinds,
// GeneralView and BrowserView.
void encode_metadata(TransferWriter& out, const api::DiagramViewMetadata& metadata) {
  using K = api::DiagramViewKind;
  encode(out, metadata.kind);
  switch (metadata.kind) {
    case K::GeneralView:
      encode_occurrences(out, metadata.roots);
      break;
    case K::InterconnectionView:
      encode_occurrences(out, metadata.parts);
      encode_occurrences(out, metadata.ports);
      encode_occurrences(out, metadata.connectors);
      // Each family is three counted lists in a row, so an empty list must still write its count
      // to keep the next one in place.
      out.count(metadata.port_families.size());
      for (const auto& family : metadata.port_families) {
        encode_type_targets(out, family.general);
        encode_type_targets(out, family.types);
        encode_occurrences(out, family.connectors);
      }
      break;
    case K::ActionFlowView:
      encode_occurrences(out, metadata.actions);
      encode_occurrences(out, metadata.control_nodes);
      break;
    case K::StateTransitionView:
      encode_occurrences(out, metadata.states);
      encode_occurrences(out, metadata.initial_nodes);
      encode_occurrences(out, metadata.final_nodes);
      break;
    case K::SequenceView:
      encode_occurrences(out, metadata.participants);
      encode_occurrences(out, metadata.messages);
      break;
    case K::BrowserView:
      encode_occurrences(out, metadata.roots);
      out.count(metadata.rows.size());
      for (const auto& row : metadata.rows) {
        encode_occurrence(out, row.node);
        out.text(row.key);
        out.byte(row.membership);
        out.byte(row.members);
      }
      break;
    case K::GridView:
      // The layout is one raw byte ahead of the lists, which is why the ElementTable number is
      // pinned at the top.
      out.byte(static_cast<std::uint8_t>(metadata.layout));
      encode_occurrences(out, metadata.grid_rows);
      encode_occurrences(out, metadata.columns);
      out.count(metadata.cells.size());
      // A cell names its row and column by occurrence, not by position in the two lists above, so
      // it can be read without them.
      for (const auto& cell : metadata.cells) {
        encode_occurrence(out, cell.row);
        encode_occurrence(out, cell.column);
        encode_occurrence(out, cell.origin);
        encode_edge_kind(out, cell.kind);
      }
      break;
    case K::GeometryView:
      encode_occurrences(out, metadata.elements);
      encode_occurrences(out, metadata.primitives);
      break;
  }
}

void encode_unsupported(TransferWriter& out, const api::UnsupportedFeature& unsupported) {
  out.text(unsupported.feature);
  out.text(unsupported.message);
}

// Variant 1 has a label and a source, variant 2 a feature and a message. Another value, such as 0,
// stands alone as its number.
void encode_scene_feature(TransferWriter& out, const api::DiagramSceneFeature& feature) {
  out.variant(feature.variant);
  if (feature.variant == 1) {
    out.text(feature.label);
    encode(out, feature.source);
  } else if (feature.variant == 2) {
    encode_unsupported(out, feature.unsupported);
  }
}

void encode_trigger(TransferWriter& out, const api::DiagramTransitionTrigger& trigger) {
  out.variant(trigger.variant);
  if (trigger.variant == 1) {
    out.text(trigger.label);
    // This tag covers just the element's id and label. The trigger's own source follows whether or
    // not there is an element.
    out.option_tag(trigger.element.has_value());
    if (trigger.element) {
      out.text(trigger.element->semantic_id);
      out.text(trigger.element->label);
    }
    encode(out, trigger.source);
  } else if (trigger.variant == 2) {
    encode_unsupported(out, trigger.unsupported);
  }
}

void encode_sequence_endpoint(TransferWriter& out, const api::DiagramSequenceEndpoint& endpoint) {
  out.variant(endpoint.variant);
  // An endpoint with another variant has no occurrence on the wire, even if the field is filled.
  if (endpoint.variant == 0) encode_occurrence(out, endpoint.occurrence);
}

// The kind is written here again, apart from the one in the metadata, and picks this record's
// layout on its own. Kinds other than the state transition and sequence views end after it.
void encode_scene(TransferWriter& out, const api::DiagramScene& scene) {
  using K = api::DiagramViewKind;
  encode(out, scene.kind);
  if (scene.kind == K::StateTransitionView) {
    // A machine without a frame element still has a frame: no id, an
    // empty label, an empty place.
    if (scene.frame) {
      // The tag belongs to the identity alone, not to the whole frame: the name and the source
      // follow in both branches. A reader that skipped them after a 0 would take the label for the
      // count of vertices.
      out.option_tag(true);
      out.text(scene.frame->identity);
      out.text(scene.frame->name);
      encode(out, scene.frame->source);
    } else {
      out.option_tag(false);
      out.text("");
      encode(out, api::SourceReference{});
    }
    out.count(scene.vertices.size());
    for (const auto& state : scene.vertices) {
      out.text(state.id);
      out.text(state.label);
      out.byte(state.kind);
      encode(out, state.navigation);
    }
    out.count(scene.transitions.size());
    for (const auto& transition : scene.transitions) {
      out.text(transition.id);
      encode(out, transition.label);
      out.text(transition.source);
      out.text(transition.target);
      encode_trigger(out, transition.trigger);
      encode_scene_feature(out, transition.guard);
      encode_scene_feature(out, transition.effect);
      encode_provenance(out, transition.provenance);
      encode(out, transition.navigation);
    }
  } else if (scene.kind == K::SequenceView) {
    encode_occurrences(out, scene.lifelines);
    out.count(scene.messages.size());
    for (const auto& message : scene.messages) {
      encode_occurrence(out, message.node);
      encode(out, message.label);
      encode_sequence_endpoint(out, message.source);
      encode_sequence_endpoint(out, message.target);
      out.variant(message.order.variant);
      // Just variant 0 has an index, written as LEB128: index 300 gives the bytes 0, 172, 2, where
      // 172 is the low seven bits, 44, plus the continuation bit 128.
      if (message.order.variant == 0) out.unsigned_integer(message.order.index);
      encode_provenance(out, message.provenance);
      encode(out, message.navigation);
    }
  }
}

}  // namespace

void encode(TransferWriter& out, const api::DiagramPublication& value) {
  out.unsigned_integer(value.schema_version);
  out.text(value.model_digest);
  encode(out, value.selected_view);
  // Absent and empty stay distinct: no list is the byte 0, an empty list is 1 then 0. The items
  // are written by encode_unsupported, so the optional and list templates are not used.
  out.option_tag(value.unsupported_features.has_value());
  if (value.unsupported_features) {
    out.count(value.unsupported_features->size());
    for (const auto& note : *value.unsupported_features) encode_unsupported(out, note);
  }
  out.count(value.incomplete_reasons.size());
  for (const auto& reason : value.incomplete_reasons) encode_reason(out, reason);
  encode_occurrences(out, value.exposed_roots);
  out.count(value.nodes.size());
  for (const auto& node : value.nodes) encode_node(out, node);
  out.count(value.relationships.size());
  for (const auto& relationship : value.relationships) encode_relationship(out, relationship);
  out.count(value.edges.size());
  for (const auto& edge : value.edges) encode_edge(out, edge);
  // Metadata and scene come last and have no lengths of their own, so a reader must get through
  // the lists before them to find where they start.
  encode_metadata(out, value.metadata);
  encode_scene(out, value.scene);
}

}  // namespace velmar::generator_host
