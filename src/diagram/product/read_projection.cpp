// The records read from buffered values: the projection with its nodes,
// relationships, edges, metadata and scenes, and the bodies of semantic
// references and incompleteness reasons. Plain records refuse members they
// do not list; variant bodies skip them.

#include <array>

#include "read_values.hpp"

namespace velmar::diagram::product_read {
namespace {

// Short names let the presence lists below line up column by column with their key lists. The
// lists are matched to the keys by position alone, so a letter in the wrong column changes the
// rule for another member.
constexpr auto R = JsonFieldPresence::Required;
constexpr auto O = JsonFieldPresence::Optional;
constexpr auto D = JsonFieldPresence::Defaulted;
// The two unknown-member policies are what separate a plain record from a variant body here.
// Shapes written out by hand have to choose between them just as plain() and body() do.
constexpr auto kRefuse = JsonUnknownMembers::Refuse;
constexpr auto kSkip = JsonUnknownMembers::Skip;

// A key's position in its array is the field number the read callback receives. The order of the
// keys, the presence list, if there is one, and the switch in the reader therefore have to change
// together. The last field is usually handled by `default` or by the second arm of a conditional,
// so a key appended without its own case would be read into the field that used to be last.
template <std::size_t N>
using Keys = std::array<std::string_view, N>;

// A plain record of required fields, refusing other members.
constexpr JsonRecordShape plain(std::string_view name, std::span<const std::string_view> keys) {
  // The third value is the full key count and no presence list follows. Shapes that mix required,
  // optional and defaulted fields pass 0 there and give a presence for each key instead.
  return JsonRecordShape{name, keys, keys.size(), kRefuse};
}
// A variant's body of required fields, skipping other members.
constexpr JsonRecordShape body(std::string_view name, std::span<const std::string_view> keys) {
  // The empty braces hold the place of the presence list. The trailing true is set on each shape
  // here that reads what is left after a variant's tag, so a hand-written variant shape, such as
  // the ones for TransitionTrigger::Accept and SemanticReference::SourceAnchor, has to repeat both
  // kSkip and that flag.
  return JsonRecordShape{name, keys, keys.size(), kSkip, {}, true};
}

// ---- nodes ------------------------------------------------------------------

constexpr Keys<2> type_reference_keys = {"reference", "label"};
// Resolved and Partial typings share this key list, while Ambiguous has its own, because the first
// two carry labelled type references and the last one plain numbers.
constexpr Keys<1> types_keys = {"types"};
constexpr Keys<1> candidates_keys = {"candidates"};

// Used as the element reader for node typings and for both type lists of a port family, so a
// change to what it accepts reaches the nodes and the interconnection metadata alike.
JsonStatus read_type_reference(BufferedRef value, TypeReference& out) {
  return common::read_buffered_record(value, plain("TypeReference", type_reference_keys),
                                      [&](std::size_t field, BufferedRef v) -> JsonStatus {
                                        return field == 0 ? get_u64(v, out.reference) : get_string(v, out.label);
                                      });
}

// Reads in two steps: the "status" tag picks the variant, then the members left in `rest` are read
// by that variant's shape. Resolved and Partial fill `types`, Ambiguous fills `candidates`, and
// the list a status does not use is left as it was.
JsonStatus read_node_typing(BufferedRef value, NodeTyping& out) {
  auto tagged = common::read_buffered_tagged(value, "status", "NodeTyping", node_typing_status_names());
  if (!tagged) return std::move(tagged).error();
  // The variant is the position of the matched name in the status name table, so that table and
  // the enum have to keep the same order. The status is stored before the body is read; after a
  // failure `out` may be half filled and only the returned status tells.
  out.status = static_cast<NodeTyping::Status>(tagged->variant);
  switch (out.status) {
    case NodeTyping::Status::Resolved:
    case NodeTyping::Status::Partial: {
      // Both statuses have the same body, so the flag only chooses the name given to the shape.
      // The stored status keeps them apart afterwards.
      const bool resolved = out.status == NodeTyping::Status::Resolved;
      return common::read_buffered_record(
          tagged->rest, body(resolved ? "NodeTyping::Resolved" : "NodeTyping::Partial", types_keys),
          [&](std::size_t, BufferedRef v) { return get_list(v, out.types, read_type_reference); });
    }
    case NodeTyping::Status::Ambiguous:
      return common::read_buffered_record(tagged->rest, body("NodeTyping::Ambiguous", candidates_keys),
                                          [&](std::size_t, BufferedRef v) { return get_u64_list(v, out.candidates); });
    // The remaining statuses carry no data, so no field callback is needed and the rest goes to
    // the bare reader. A new status that carries data needs its own case, or it would end up here
    // with its members never stored.
    default: return common::read_buffered_bare_rest(tagged->rest);
  }
}

constexpr Keys<3> compartment_keys = {"kind", "provenance", "members"};

// The two enum fields look their text up in different name tables, one for the kind and one for
// the origin of the membership. The members are plain numbers and are not checked here against the
// nodes of the projection.
JsonStatus read_compartment(BufferedRef value, Compartment& out) {
  return common::read_buffered_record(value, plain("Compartment", compartment_keys),
                                      [&](std::size_t field, BufferedRef v) -> JsonStatus {
                                        switch (field) {
                                          case 0: return get_enum(v, compartment_kind_names(), out.kind);
                                          case 1: return get_enum(v, membership_origin_names(), out.provenance);
                                          default: return get_u64_list(v, out.members);
                                        }
                                      });
}

// The reader's order, which is not the writer's: `presentationKey` first,
// `requiredConstraintText` sixth (and defaulted in the array form).
constexpr Keys<18> node_keys = {
    "presentationKey", "reference",    "metaclass",    "notationRole", "name",      "requiredConstraintText",
    "typing",          "owner",        "source",       "compartments", "multiplicity", "direction",
    "conjugated",      "stateSubaction", "successionGuard", "featureDirection", "isEnd",
    "isReference"};
// Read this against node_keys by column: `name`, `owner`, `multiplicity`, `direction`,
// `stateSubaction`, `successionGuard` and `featureDirection` are optional, while
// `requiredConstraintText`, `isEnd` and `isReference` are defaulted. `conjugated` is a flag like
// the last two but is required.
constexpr std::array<JsonFieldPresence, 18> node_presence = {R, R, R, R, O, D, R, O, R, R, O, O, R, O, O, O, D, D};

// Fills one node by field number, handing the nested typing and compartments to their own readers.
// An error in either comes back through the callback's status, so a bad compartment fails the
// node, not just its list.
JsonStatus read_diagram_node(BufferedRef value, DiagramNode& out) {
  const JsonRecordShape shape{"DiagramNode", node_keys, 0, kRefuse, node_presence};
  return common::read_buffered_record(value, shape, [&](std::size_t field, BufferedRef v) -> JsonStatus {
    switch (field) {
      case 0: return get_string(v, out.presentation_key);
      case 1: return get_u64(v, out.reference);
      case 2: return get_string(v, out.metaclass);
      case 3: return get_enum(v, notation_role_names(), out.notation_role);
      case 4: return get_optional_string(v, out.name);
      // The field is marked defaulted in the presence list, yet its value goes through the
      // optional string reader like its optional neighbours. The presence rule covers a member
      // that is not there; this call covers the value when it is.
      case 5: return get_optional_string(v, out.required_constraint_text);
      case 6: return read_node_typing(v, out.typing);
      case 7: return get_optional_u64(v, out.owner);
      case 8: return get_u64(v, out.source);
      case 9: return get_list(v, out.compartments, read_compartment);
      case 10: return get_optional_string(v, out.multiplicity);
      case 11: return get_optional_string(v, out.direction);
      case 12: return get_bool(v, out.conjugated);
      case 13: return get_optional_string(v, out.state_subaction);
      case 14: return get_optional_string(v, out.succession_guard);
      case 15: return get_optional_string(v, out.feature_direction);
      case 16: return get_bool(v, out.is_end);
      // With 18 keys the last field number is 17, so this branch stands for `isReference` alone.
      // Adding a nineteenth key means giving 17 a case of its own first.
      default: return get_bool(v, out.is_reference);
    }
  });
}

// ---- relationships and edges ----------------------------------------------------

// One form of the untagged target: an object (no array form) whose
// "status" holds the form's marker, as a text or as a one-member object
// whose value is null, and whose data member, if the form has one, reads;
// other members are skipped. A form that does not fit says so and nothing
// more: its reasons are dropped.
bool target_form_fits(BufferedRef value, RelationshipTarget::Form form, RelationshipTarget& out) {
  using Form = RelationshipTarget::Form;
  // The first two forms share the marker "resolved" and differ only in the data member they ask
  // for. Both arrays are indexed by the form's numeric value, so their order has to follow
  // RelationshipTarget::Form.
  static constexpr std::array<std::string_view, 5> markers = {"resolved", "resolved", "ambiguous", "unresolved",
                                                              "unsupported"};
  static constexpr std::array<std::string_view, 5> data_members = {"node", "reference", "candidates", "", ""};
  if (!value.is_object()) return false;
  const auto at = static_cast<std::size_t>(form);
  // A one-name span makes the enum reader accept this form's marker and nothing else. The position
  // it would return is therefore of no interest, and only success or failure is looked at below.
  const std::span<const std::string_view> marker(&markers[at], 1);
  const std::string_view data = data_members[at];
  bool status = false;
  bool have_data = false;
  // The members are walked in the order they come, so the data member may be read before the
  // status has been seen. `out` can then hold a number or a list although the form is refused
  // later, which is why the caller passes a fresh object for each attempt.
  for (common::BufferedCursor cursor{BufferedRest(value)}; !cursor.done(); cursor.next()) {
    if (cursor.key() == "status") {
      // A second "status" refuses the form even if both say the same. As each form applies this
      // rule, a target with a repeated status matches none of them.
      if (status) return false;
      status = true;
      // NullOnly admits the object spelling of the marker, so {"status":{"unresolved":null}} is
      // taken like {"status":"unresolved"}.
      if (!common::read_buffered_enum(cursor.value(), marker, common::BufferedUnit::NullOnly)) return false;
    } else if (!data.empty() && cursor.key() == data) {
      // Only the data member this form asks for is guarded against repetition. A repeated
      // "candidates" in an unresolved target is skipped like any other member that form does not
      // use.
      if (have_data) return false;
      have_data = true;
      // Ambiguous is the one form whose data is a list. Both resolved forms write the same
      // `index`, so a user of the target has to look at `form` to know whether the number came
      // from "node" or from "reference".
      const bool read = form == Form::Ambiguous ? static_cast<bool>(get_u64_list(cursor.value(), out.candidates))
                                                : static_cast<bool>(get_u64(cursor.value(), out.index));
      if (!read) return false;
    }
  }
  // Forms without a data member need only their status. For the others a missing member is a
  // mismatch: {"status":"resolved","reference":9} passes the marker test of the first form but has
  // no "node", so it is refused here and left for the second form, which reads index 9.
  if (!status || (!data.empty() && !have_data)) return false;
  out.form = form;
  return true;
}

// Tries the forms in enum order and takes the first that fits. The order decides when a target has
// both data members: with {"status":"resolved","node":3,"reference":9} the first form wins with
// index 3 and "reference" is skipped as unknown.
JsonStatus read_relationship_target(BufferedRef value, RelationshipTarget& out) {
  // The bound has to equal the length of the marker and data member arrays, because
  // target_form_fits indexes them without a check. A new form needs an entry in both and a higher
  // bound here.
  for (std::size_t form = 0; form < 5; ++form) {
    // A new object for each form keeps values read by a refused form out of the result. `out` is
    // assigned only on a fit, so a target that matches nothing leaves it untouched.
    RelationshipTarget attempt;
    if (target_form_fits(value, static_cast<RelationshipTarget::Form>(form), attempt)) {
      out = std::move(attempt);
      return {};
    }
  }
  // Each kind of mismatch ends in this one text: a value that is not an object, an unknown status,
  // a missing data member or one of the wrong type.
  return JsonError::unplaced("data did not match any variant of untagged enum RelationshipTarget");
}

constexpr Keys<6> relationship_keys = {"reference", "source", "kind", "target", "provenance", "navigation"};
// Only `navigation` may be missing. That differs from state transitions and sequence messages in
// the scenes, where `navigation` is required and read as a plain number.
constexpr std::array<JsonFieldPresence, 6> relationship_presence = {R, R, R, R, R, O};

// The target is the one field here with an untagged reader, which skips unknown members. The
// relationship around it refuses them, so a stray member is an error beside "target" but not
// inside it.
JsonStatus read_diagram_relationship(BufferedRef value, DiagramRelationship& out) {
  const JsonRecordShape shape{"DiagramRelationship", relationship_keys, 0, kRefuse, relationship_presence};
  return common::read_buffered_record(value, shape, [&](std::size_t field, BufferedRef v) -> JsonStatus {
    switch (field) {
      case 0: return get_u64(v, out.reference);
      case 1: return get_u64(v, out.source);
      case 2: return get_string(v, out.kind);
      case 3: return read_relationship_target(v, out.target);
      case 4: return get_enum(v, provenance_names(), out.provenance);
      default: return get_optional_u64(v, out.navigation);
    }
  });
}

constexpr Keys<7> edge_keys = {"reference", "source", "target", "origin", "kind", "provenance", "navigation"};
constexpr std::array<JsonFieldPresence, 7> edge_presence = {R, R, R, R, R, R, O};

// Unlike a relationship, an edge has a plain number as its target, read directly without trying
// any forms. `origin` is a separate number and sits between `target` and `kind`, so the field
// numbers of the two readers do not match beyond the first two.
JsonStatus read_diagram_edge(BufferedRef value, DiagramEdge& out) {
  const JsonRecordShape shape{"DiagramEdge", edge_keys, 0, kRefuse, edge_presence};
  return common::read_buffered_record(value, shape, [&](std::size_t field, BufferedRef v) -> JsonStatus {
    switch (field) {
      case 0: return get_u64(v, out.reference);
      case 1: return get_u64(v, out.source);
      case 2: return get_u64(v, out.target);
      case 3: return get_u64(v, out.origin);
      case 4: return get_string(v, out.kind);
      case 5: return get_enum(v, provenance_names(), out.provenance);
      default: return get_optional_u64(v, out.navigation);
    }
  });
}

// ---- metadata -------------------------------------------------------------------

constexpr Keys<3> port_family_keys = {"general", "types", "connectors"};
// The key "members" appears in several records with different meanings: in a browser row it is a
// load status given by name, in a compartment it is a list of numbers.
constexpr Keys<4> browser_row_keys = {"node", "key", "membership", "members"};
constexpr Keys<3> grid_cell_keys = {"row", "column", "edge"};
constexpr Keys<1> roots_keys = {"roots"};
constexpr Keys<4> interconnection_keys = {"parts", "ports", "connectors", "portFamilies"};
constexpr Keys<2> action_flow_keys = {"actions", "controlNodes"};
constexpr Keys<3> state_transition_keys = {"states", "initialNodes", "finalNodes"};
constexpr Keys<2> sequence_keys = {"participants", "messages"};
constexpr Keys<2> browser_keys = {"roots", "rows"};
constexpr Keys<4> grid_keys = {"layout", "rows", "columns", "cells"};
constexpr Keys<2> geometry_keys = {"elements", "primitives"};

JsonStatus read_port_family(BufferedRef value, PortFamily& out) {
  return common::read_buffered_record(value, plain("PortFamily", port_family_keys),
                                      [&](std::size_t field, BufferedRef v) -> JsonStatus {
                                        switch (field) {
                                          case 0: return get_list(v, out.general, read_type_reference);
                                          case 1: return get_list(v, out.types, read_type_reference);
                                          default: return get_u64_list(v, out.connectors);
                                        }
                                      });
}

// `membership` and `members` are both texts looked up in name tables, but in different ones.
// Swapping the tables would make valid names fail or select the wrong enum value.
JsonStatus read_browser_row(BufferedRef value, BrowserRow& out) {
  return common::read_buffered_record(value, plain("BrowserRow", browser_row_keys),
                                      [&](std::size_t field, BufferedRef v) -> JsonStatus {
                                        switch (field) {
                                          case 0: return get_u64(v, out.node);
                                          case 1: return get_string(v, out.key);
                                          case 2: return get_enum(v, membership_kind_names(), out.membership);
                                          default: return get_enum(v, load_status_names(), out.members);
                                        }
                                      });
}

JsonStatus read_grid_cell(BufferedRef value, GridCell& out) {
  return common::read_buffered_record(value, plain("GridCell", grid_cell_keys),
                                      [&](std::size_t field, BufferedRef v) -> JsonStatus {
                                        switch (field) {
                                          case 0: return get_u64(v, out.row);
                                          case 1: return get_u64(v, out.column);
                                          default: return get_u64(v, out.edge);
                                        }
                                      });
}

// The metadata value is not asked for its own kind; the caller's kind alone decides which keys are
// legal. Each shape is plain, so metadata written for another view is refused as soon as it has a
// member this view lacks. All views share one output struct, and only the lists of the chosen view
// are filled.
JsonStatus read_metadata(DiagramViewKind kind, BufferedRef value, ProjectionMetadata& out) {
  switch (kind) {
    case DiagramViewKind::GeneralView:
      return common::read_buffered_record(value, plain("RootsMetadata", roots_keys),
                                          [&](std::size_t, BufferedRef v) { return get_u64_list(v, out.roots); });
    case DiagramViewKind::InterconnectionView:
      return common::read_buffered_record(value, plain("InterconnectionMetadata", interconnection_keys),
                                          [&](std::size_t field, BufferedRef v) -> JsonStatus {
                                            switch (field) {
                                              case 0: return get_u64_list(v, out.parts);
                                              case 1: return get_u64_list(v, out.ports);
                                              case 2: return get_u64_list(v, out.connectors);
                                              default: return get_list(v, out.port_families, read_port_family);
                                            }
                                          });
    case DiagramViewKind::ActionFlowView:
      return common::read_buffered_record(value, plain("ActionFlowMetadata", action_flow_keys),
                                          [&](std::size_t field, BufferedRef v) {
                                            // One lambda serves both lists by choosing the
                                            // destination from the field number, which works
                                            // because the two fields have the same element type. A
                                            // field of another type would need a switch, as the
                                            // interconnection case has.
                                            return get_u64_list(v, field == 0 ? out.actions : out.control_nodes);
                                          });
    case DiagramViewKind::StateTransitionView:
      return common::read_buffered_record(value, plain("StateTransitionMetadata", state_transition_keys),
                                          [&](std::size_t field, BufferedRef v) {
                                            return get_u64_list(v, field == 0   ? out.states
                                                                   : field == 1 ? out.initial_nodes
                                                                                : out.final_nodes);
                                          });
    case DiagramViewKind::SequenceView:
      return common::read_buffered_record(value, plain("SequenceMetadata", sequence_keys),
                                          [&](std::size_t field, BufferedRef v) {
                                            return get_u64_list(v, field == 0 ? out.participants : out.messages);
                                          });
    case DiagramViewKind::BrowserView:
      return common::read_buffered_record(value, plain("BrowserMetadata", browser_keys),
                                          [&](std::size_t field, BufferedRef v) -> JsonStatus {
                                            // Browser and general views both store into
                                            // `out.roots`. The browser's "rows" are records and go
                                            // to `out.rows`, while the grid's "rows" are plain
                                            // numbers and go to `out.grid_rows`, so the same key
                                            // has two destinations depending on the view.
                                            if (field == 0) return get_u64_list(v, out.roots);
                                            return get_list(v, out.rows, read_browser_row);
                                          });
    case DiagramViewKind::GridView:
      return common::read_buffered_record(value, plain("GridMetadata", grid_keys),
                                          [&](std::size_t field, BufferedRef v) -> JsonStatus {
                                            switch (field) {
                                              case 0: return get_enum(v, grid_layout_kind_names(), out.layout);
                                              case 1: return get_u64_list(v, out.grid_rows);
                                              case 2: return get_u64_list(v, out.columns);
                                              default: return get_list(v, out.cells, read_grid_cell);
                                            }
                                          });
    case DiagramViewKind::GeometryView:
      return common::read_buffered_record(value, plain("GeometryMetadata", geometry_keys),
                                          [&](std::size_t field, BufferedRef v) {
                                            return get_u64_list(v, field == 0 ? out.elements : out.primitives);
                                          });
  }
  // Each listed kind returns from its case, so this is reached only with a value outside them. It
  // reports success and leaves the metadata as it was.
  return {};
}

// ---- scenes ---------------------------------------------------------------------

constexpr Keys<8> scene_kinds = {"general",  "interconnection", "action-flow", "state-transition",
                                 "sequence", "browser",         "grid",        "geometry"};
constexpr Keys<8> simple_scene_names = {"GeneralScene",  "InterconnectionScene", "ActionFlowScene",
                                        "StateTransitionScene", "SequenceScene", "BrowserScene",
                                        "GridScene",     "GeometryScene"};
constexpr Keys<1> kind_keys = {"kind"};
constexpr Keys<4> state_scene_keys = {"kind", "frame", "vertices", "transitions"};
// The frame is the only part of a state scene that may be absent. Vertices and transitions have to
// be there even when their lists are empty.
constexpr std::array<JsonFieldPresence, 4> state_scene_presence = {R, O, R, R};
constexpr Keys<3> sequence_scene_keys = {"kind", "lifelines", "messages"};
constexpr Keys<3> frame_keys = {"id", "label", "navigation"};
constexpr Keys<4> vertex_keys = {"id", "label", "kind", "navigation"};
constexpr Keys<9> transition_keys = {"id",    "label",  "source",     "target",    "trigger",
                                     "guard", "effect", "provenance", "navigation"};
// Only the label is optional. Trigger, guard and effect are required because their absence has its
// own spelling: a status that carries no data.
constexpr std::array<JsonFieldPresence, 9> transition_presence = {R, O, R, R, R, R, R, R, R};
constexpr Keys<2> target_keys = {"id", "label"};
constexpr Keys<3> accept_keys = {"label", "target", "navigation"};
constexpr std::array<JsonFieldPresence, 3> accept_presence = {R, O, R};
constexpr Keys<2> unsupported_keys = {"code", "message"};
constexpr Keys<2> supported_keys = {"label", "navigation"};
constexpr Keys<7> message_keys = {"node", "label", "source", "target", "order", "provenance", "navigation"};
constexpr std::array<JsonFieldPresence, 7> message_presence = {R, O, R, R, R, R, R};
constexpr Keys<1> lifeline_keys = {"lifeline"};
constexpr Keys<1> value_keys = {"value"};

// A scene's `kind`: its own name and no other.
JsonStatus read_scene_kind(DiagramViewKind kind, BufferedRef value) {
  const auto at = static_cast<std::size_t>(kind);
  auto read = common::read_buffered_enum(value, std::span<const std::string_view>(&scene_kinds[at], 1));
  if (!read) return std::move(read).error();
  return {};
}

JsonStatus read_transition_target(BufferedRef value, TransitionTarget& out) {
  return common::read_buffered_record(value, plain("TransitionTarget", target_keys),
                                      [&](std::size_t field, BufferedRef v) {
                                        return get_string(v, field == 0 ? out.id : out.label);
                                      });
}

// Reads the tag first and then one of three bodies: Accept with its own presence rules,
// Unsupported with a code and a message, and no data for any other status.
JsonStatus read_transition_trigger(BufferedRef value, TransitionTrigger& out) {
  auto tagged = common::read_buffered_tagged(value, "status", "TransitionTrigger", transition_trigger_status_names());
  if (!tagged) return std::move(tagged).error();
  out.status = static_cast<TransitionTrigger::Status>(tagged->variant);
  if (out.status == TransitionTrigger::Status::Accept) {
    // Written out instead of using body() because `target` is optional and body() can only
    // describe fields that are all required. The policy and the trailing flag are the same as
    // there.
    const JsonRecordShape shape{"TransitionTrigger::Accept", accept_keys, 0, kSkip, accept_presence, true};
    return common::read_buffered_record(tagged->rest, shape, [&](std::size_t field, BufferedRef v) -> JsonStatus {
      switch (field) {
        case 0: return get_string(v, out.label);
        case 1: {
          // An explicit null counts as no target and leaves `out.target` as it was. Without this
          // test null would go to the record reader of the target.
          if (v.is_null()) return {};
          // The target is built in a local and moved in only after a complete read, so a failed
          // read never leaves a half-filled target that looks present.
          TransitionTarget target;
          auto read = read_transition_target(v, target);
          if (!read) return read;
          out.target = std::move(target);
          return {};
        }
        default: return get_u64(v, out.navigation);
      }
    });
  }
  if (out.status == TransitionTrigger::Status::Unsupported) {
    return common::read_buffered_record(tagged->rest, body("TransitionTrigger::Unsupported", unsupported_keys),
                                        [&](std::size_t field, BufferedRef v) {
                                          return get_string(v, field == 0 ? out.code : out.message);
                                        });
  }
  return common::read_buffered_bare_rest(tagged->rest);
}

// Reads both the guard and the effect of a transition, so the two accept exactly the same statuses
// and bodies. Unsupported uses the same code and message keys as an unsupported trigger.
JsonStatus read_projection_feature(BufferedRef value, ProjectionFeature& out) {
  auto tagged = common::read_buffered_tagged(value, "status", "ProjectionFeature", projection_feature_status_names());
  if (!tagged) return std::move(tagged).error();
  out.status = static_cast<ProjectionFeature::Status>(tagged->variant);
  if (out.status == ProjectionFeature::Status::Supported) {
    return common::read_buffered_record(tagged->rest, body("ProjectionFeature::Supported", supported_keys),
                                        [&](std::size_t field, BufferedRef v) -> JsonStatus {
                                          return field == 0 ? get_string(v, out.label) : get_u64(v, out.navigation);
                                        });
  }
  if (out.status == ProjectionFeature::Status::Unsupported) {
    return common::read_buffered_record(tagged->rest, body("ProjectionFeature::Unsupported", unsupported_keys),
                                        [&](std::size_t field, BufferedRef v) {
                                          return get_string(v, field == 0 ? out.code : out.message);
                                        });
  }
  return common::read_buffered_bare_rest(tagged->rest);
}

JsonStatus read_state_frame(BufferedRef value, StateFrame& out) {
  return common::read_buffered_record(value, plain("StateFrame", frame_keys),
                                      [&](std::size_t field, BufferedRef v) -> JsonStatus {
                                        switch (field) {
                                          case 0: return get_string(v, out.id);
                                          case 1: return get_string(v, out.label);
                                          default: return get_u64(v, out.navigation);
                                        }
                                      });
}

// Differs from the frame by one field: `kind` comes before `navigation`, so `navigation` is field
// 3 here and field 2 in a frame.
JsonStatus read_state_vertex(BufferedRef value, StateVertex& out) {
  return common::read_buffered_record(value, plain("StateVertex", vertex_keys),
                                      [&](std::size_t field, BufferedRef v) -> JsonStatus {
                                        switch (field) {
                                          case 0: return get_string(v, out.id);
                                          case 1: return get_string(v, out.label);
                                          case 2: return get_enum(v, state_vertex_kind_names(), out.kind);
                                          default: return get_u64(v, out.navigation);
                                        }
                                      });
}

// Reads the three tagged parts through their own readers. The transition refuses unknown members
// while the trigger, guard and effect bodies skip them, so how strict the reading is changes with
// the depth.
JsonStatus read_state_transition(BufferedRef value, StateTransition& out) {
  const JsonRecordShape shape{"StateTransition", transition_keys, 0, kRefuse, transition_presence};
  return common::read_buffered_record(value, shape, [&](std::size_t field, BufferedRef v) -> JsonStatus {
    switch (field) {
      case 0: return get_string(v, out.id);
      case 1: return get_optional_string(v, out.label);
      case 2: return get_u64(v, out.source);
      case 3: return get_u64(v, out.target);
      case 4: return read_transition_trigger(v, out.trigger);
      case 5: return read_projection_feature(v, out.guard);
      case 6: return read_projection_feature(v, out.effect);
      case 7: return get_enum(v, provenance_names(), out.provenance);
      default: return get_u64(v, out.navigation);
    }
  });
}

JsonStatus read_sequence_endpoint(BufferedRef value, SequenceEndpoint& out) {
  auto tagged = common::read_buffered_tagged(value, "status", "SequenceEndpoint", sequence_endpoint_status_names());
  if (!tagged) return std::move(tagged).error();
  out.status = static_cast<SequenceEndpoint::Status>(tagged->variant);
  // Resolved is the only status with data. The test is turned round so that any other status,
  // including one added later, is treated as bare.
  if (out.status != SequenceEndpoint::Status::Resolved) return common::read_buffered_bare_rest(tagged->rest);
  return common::read_buffered_record(tagged->rest, body("SequenceEndpoint::Resolved", lifeline_keys),
                                      [&](std::size_t, BufferedRef v) { return get_u64(v, out.lifeline); });
}

// Has the shape of the endpoint reader, but the value is read as 32 bits wide where the lifeline
// is 64.
JsonStatus read_sequence_order(BufferedRef value, SequenceOrder& out) {
  auto tagged = common::read_buffered_tagged(value, "status", "SequenceOrder", sequence_order_status_names());
  if (!tagged) return std::move(tagged).error();
  out.status = static_cast<SequenceOrder::Status>(tagged->variant);
  if (out.status != SequenceOrder::Status::Resolved) return common::read_buffered_bare_rest(tagged->rest);
  return common::read_buffered_record(tagged->rest, body("SequenceOrder::Resolved", value_keys),
                                      [&](std::size_t, BufferedRef v) { return get_u32(v, out.value); });
}

// Source and target go through the same endpoint reader, and each carries its own status. One end
// can therefore be resolved to a lifeline while the other is not, and the message still reads.
JsonStatus read_sequence_message(BufferedRef value, SequenceMessage& out) {
  const JsonRecordShape shape{"SequenceMessage", message_keys, 0, kRefuse, message_presence};
  return common::read_buffered_record(value, shape, [&](std::size_t field, BufferedRef v) -> JsonStatus {
    switch (field) {
      case 0: return get_u64(v, out.node);
      case 1: return get_optional_string(v, out.label);
      case 2: return read_sequence_endpoint(v, out.source);
      case 3: return read_sequence_endpoint(v, out.target);
      case 4: return read_sequence_order(v, out.order);
      case 5: return get_enum(v, provenance_names(), out.provenance);
      default: return get_u64(v, out.navigation);
    }
  });
}

// The kind comes from the projection and selects the shape; the scene's own "kind" member is then
// only checked against it. State-transition and sequence scenes carry content, and the other kinds
// have nothing but that member.
JsonStatus read_scene(DiagramViewKind kind, BufferedRef value, ProjectionScene& out) {
  const std::string_view name = simple_scene_names[static_cast<std::size_t>(kind)];
  if (kind == DiagramViewKind::StateTransitionView) {
    const JsonRecordShape shape{name, state_scene_keys, 0, kRefuse, state_scene_presence};
    return common::read_buffered_record(value, shape, [&](std::size_t field, BufferedRef v) -> JsonStatus {
      switch (field) {
        case 0: return read_scene_kind(kind, v);
        case 1: {
          // A null frame is accepted as no frame, the same treatment as the target of an accepting
          // trigger. A frame that is present is read into a local first and stored only when it is
          // complete.
          if (v.is_null()) return {};
          StateFrame frame;
          auto read = read_state_frame(v, frame);
          if (!read) return read;
          out.frame = std::move(frame);
          return {};
        }
        case 2: return get_list(v, out.vertices, read_state_vertex);
        default: return get_list(v, out.transitions, read_state_transition);
      }
    });
  }
  if (kind == DiagramViewKind::SequenceView) {
    return common::read_buffered_record(value, plain(name, sequence_scene_keys),
                                        [&](std::size_t field, BufferedRef v) -> JsonStatus {
                                          switch (field) {
                                            case 0: return read_scene_kind(kind, v);
                                            case 1: return get_u64_list(v, out.lifelines);
                                            default: return get_list(v, out.messages, read_sequence_message);
                                          }
                                        });
  }
  // The shape is plain with the single key "kind", so a general, browser or grid scene that brings
  // content such as "vertices" is refused, not read with the content ignored.
  return common::read_buffered_record(value, plain(name, kind_keys),
                                      [&](std::size_t, BufferedRef v) { return read_scene_kind(kind, v); });
}

constexpr Keys<6> projection_keys = {"exposedRoots", "nodes", "relationships", "edges", "metadata", "scene"};
constexpr Keys<8> projection_variants = {
    "Projection::General",  "Projection::Interconnection", "Projection::ActionFlow", "Projection::StateTransition",
    "Projection::Sequence", "Projection::Browser",         "Projection::Grid",       "Projection::Geometry"};

// ---- references and reasons ---------------------------------------------------

constexpr Keys<2> qualified_name_keys = {"document", "qualifiedName"};
constexpr Keys<2> tooling_keys = {"elementId", "sourceDomain"};
constexpr Keys<4> anchor_keys = {"source", "ownerQualifiedName", "metaclass", "sourceDomain"};
// The owner's qualified name is the only optional part of an anchor. The mixed presences are why
// SourceAnchor builds its shape by hand while the other references use body().
constexpr std::array<JsonFieldPresence, 4> anchor_presence = {R, O, R, R};
constexpr Keys<3> relationship_reference_keys = {"source", "relationshipKind", "ordinal"};
constexpr Keys<3> syntax_diagnostic_keys = {"code", "message", "source"};
constexpr Keys<4> cycle_step_keys = {"source", "target", "events", "provenance"};
constexpr Keys<1> diagnostics_keys = {"diagnostics"};
constexpr Keys<1> exposure_keys = {"exposure"};
constexpr Keys<1> relationship_kind_keys = {"relationshipKind"};
constexpr Keys<1> witness_keys = {"witness"};
constexpr Keys<1> elements_keys = {"elements"};
// Indexed by the variant number of the reason, which read_reason_body also casts to the code. The
// order here has to follow IncompleteReason::Code, or a body would be read under another reason's
// name.
constexpr Keys<16> reason_variants = {
    "IncompleteReason::ParseRecovery",
    "IncompleteReason::UnsupportedSyntax",
    "IncompleteReason::NonConverged",
    "IncompleteReason::ExposureUnresolved",
    "IncompleteReason::ExposureAmbiguous",
    "IncompleteReason::ExposureUnsupported",
    "IncompleteReason::RelationshipUnresolved",
    "IncompleteReason::RelationshipAmbiguous",
    "IncompleteReason::RelationshipUnsupported",
    "IncompleteReason::ViewFilterUnresolved",
    "IncompleteReason::ViewFilterAmbiguous",
    "IncompleteReason::ViewFilterUnsupported",
    "IncompleteReason::GeometryFactsUnavailable",
    "IncompleteReason::SequenceMessageEndpointOutsideLifeline",
    "IncompleteReason::SequenceOrderingCycle",
    "IncompleteReason::SequenceContentOmitted",
};

JsonStatus read_syntax_diagnostic(BufferedRef value, SyntaxDiagnostic& out) {
  return common::read_buffered_record(value, plain("SyntaxDiagnostic", syntax_diagnostic_keys),
                                      [&](std::size_t field, BufferedRef v) -> JsonStatus {
                                        switch (field) {
                                          case 0: return get_string(v, out.code);
                                          case 1: return get_string(v, out.message);
                                          default: return get_u64(v, out.source);
                                        }
                                      });
}

// One step of the witness carried by SequenceOrderingCycle. The steps are read one at a time, and
// nothing here tests that they join up into a cycle.
JsonStatus read_cycle_step(BufferedRef value, SequenceCycleStep& out) {
  return common::read_buffered_record(value, plain("SequenceCycleStep", cycle_step_keys),
                                      [&](std::size_t field, BufferedRef v) -> JsonStatus {
                                        switch (field) {
                                          case 0: return get_u64(v, out.source);
                                          case 1: return get_u64(v, out.target);
                                          case 2: return get_u64_list(v, out.events);
                                          default: return get_enum(v, provenance_names(), out.provenance);
                                        }
                                      });
}

}  // namespace

// Takes a variant the caller has already picked and the members left beside its tag. The variant
// indexes the name table without a check, so it has to be below 8. With variant 3 the shape is
// named "Projection::StateTransition", the metadata takes "states", "initialNodes" and
// "finalNodes", and the scene's kind has to be "state-transition".
JsonStatus read_projection_body(std::size_t variant, const BufferedRest& rest, Projection& out) {
  // Set before any field is read, because the metadata and scene branches below read `out.kind` to
  // choose their shapes.
  out.kind = static_cast<DiagramViewKind>(variant);
  return common::read_buffered_record(
      rest, body(projection_variants[variant], projection_keys), [&](std::size_t field, BufferedRef v) -> JsonStatus {
        switch (field) {
          case 0: return get_u64_list(v, out.exposed_roots);
          case 1: return get_list(v, out.nodes, read_diagram_node);
          case 2: return get_list(v, out.relationships, read_diagram_relationship);
          case 3: return get_list(v, out.edges, read_diagram_edge);
          // Unknown members beside "metadata" are skipped, as this is a variant's body, but inside
          // the metadata and the scene they are refused.
          case 4: return read_metadata(out.kind, v, out.metadata);
          default: return read_scene(out.kind, v, out.scene);
        }
      });
}

// Stores the kind and fills only the fields that kind uses. Some fields serve two kinds: `source`
// is set by anchors and relationships, `source_domain` by tooling ids and anchors. A reader of the
// result has to go by `kind` and not by which fields look filled.
JsonStatus read_reference_body(std::size_t variant, const BufferedRest& rest, SemanticReference& out) {
  using Kind = SemanticReference::Kind;
  out.kind = static_cast<Kind>(variant);
  switch (out.kind) {
    case Kind::QualifiedName:
      return common::read_buffered_record(rest, body("SemanticReference::QualifiedName", qualified_name_keys),
                                          [&](std::size_t field, BufferedRef v) -> JsonStatus {
                                            return field == 0 ? get_u64(v, out.document)
                                                              : get_string(v, out.qualified_name);
                                          });
    case Kind::ToolingElementId:
      return common::read_buffered_record(rest, body("SemanticReference::ToolingElementId", tooling_keys),
                                          [&](std::size_t field, BufferedRef v) -> JsonStatus {
                                            return field == 0 ? get_string(v, out.element_id)
                                                              : get_enum(v, source_domain_names(), out.source_domain);
                                          });
    case Kind::SourceAnchor: {
      const JsonRecordShape shape{"SemanticReference::SourceAnchor", anchor_keys, 0, kSkip, anchor_presence, true};
      return common::read_buffered_record(rest, shape, [&](std::size_t field, BufferedRef v) -> JsonStatus {
        switch (field) {
          case 0: return get_u64(v, out.source);
          case 1: return get_optional_string(v, out.owner_qualified_name);
          case 2: return get_string(v, out.metaclass);
          default: return get_enum(v, source_domain_names(), out.source_domain);
        }
      });
    }
    case Kind::Relationship:
      return common::read_buffered_record(rest, body("SemanticReference::Relationship", relationship_reference_keys),
                                          [&](std::size_t field, BufferedRef v) -> JsonStatus {
                                            switch (field) {
                                              case 0: return get_u64(v, out.source);
                                              case 1: return get_string(v, out.relationship_kind);
                                              // The ordinal is read as 32 bits, while the source
                                              // beside it is 64, so a larger ordinal does not fit
                                              // the field.
                                              default: return get_u32(v, out.ordinal);
                                            }
                                          });
  }
  // Reached only if the variant is none of the four kinds above. It returns success with nothing
  // but the kind set.
  return {};
}

// Maps the variant to a code and reads the one field that code carries, if it has one. The name is
// looked up before the switch and without a check, so the variant has to be below 16 even for
// codes that carry no data and never use the name.
JsonStatus read_reason_body(std::size_t variant, const BufferedRest& rest, IncompleteReason& out) {
  using Code = IncompleteReason::Code;
  out.code = static_cast<Code>(variant);
  const std::string_view name = reason_variants[variant];
  switch (out.code) {
    case Code::UnsupportedSyntax:
      return common::read_buffered_record(rest, body(name, diagnostics_keys), [&](std::size_t, BufferedRef v) {
        return get_list(v, out.diagnostics, read_syntax_diagnostic);
      });
    // The three exposure outcomes have the same body and the same destination; afterwards only the
    // code tells them apart. The three relationship outcomes below are grouped the same way around
    // a kind given as text.
    case Code::ExposureUnresolved:
    case Code::ExposureAmbiguous:
    case Code::ExposureUnsupported:
      return common::read_buffered_record(rest, body(name, exposure_keys),
                                          [&](std::size_t, BufferedRef v) { return get_u64(v, out.exposure); });
    case Code::RelationshipUnresolved:
    case Code::RelationshipAmbiguous:
    case Code::RelationshipUnsupported:
      return common::read_buffered_record(rest, body(name, relationship_kind_keys), [&](std::size_t, BufferedRef v) {
        return get_string(v, out.relationship_kind);
      });
    case Code::SequenceOrderingCycle:
      return common::read_buffered_record(rest, body(name, witness_keys), [&](std::size_t, BufferedRef v) {
        return get_list(v, out.witness, read_cycle_step);
      });
    case Code::SequenceContentOmitted:
      return common::read_buffered_record(rest, body(name, elements_keys),
                                          [&](std::size_t, BufferedRef v) { return get_u64_list(v, out.elements); });
    // Covers the codes with no data of their own: ParseRecovery, NonConverged, the three
    // ViewFilter codes, GeometryFactsUnavailable and SequenceMessageEndpointOutsideLifeline. A new
    // code that carries a field needs a case above, or its field would not be stored.
    default: return common::read_buffered_bare_rest(rest);
  }
}

}  // namespace velmar::diagram::product_read
