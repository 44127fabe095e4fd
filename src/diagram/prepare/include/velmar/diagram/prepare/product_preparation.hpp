#pragma once

// View preparation of diagram products: a product of schema version 13,
// held as its records, becomes a prepared view's records (written
// {"title", "view", "nodes", "edges", "meta"}) for every view kind. A
// payload the product's reader (`read_product_payload`) found no product
// is answered not applicable (the model-based preparation takes it), one
// it refused fails with its message. A preparation reads its input only,
// keeps nothing between calls and shares nothing with a concurrent one;
// the hash tables it builds serve lookups only, so its output follows the
// input's order.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velmar/common/result.hpp"
#include "velmar/diagram/prepare/element_preparation.hpp"
#include "velmar/diagram/product/view_data.hpp"
#include "velmar/diagram/product/read.hpp"
#include "velmar/diagram/product/records.hpp"
#include "velmar/diagram/product/write.hpp"
#include "velmar/diagram/view/prepared_view.hpp"

namespace velmar::diagram {

enum class PreparationStatus : std::uint8_t { NotApplicable, Failed, Prepared };

struct PreparationOutcome {
  PreparationStatus status = PreparationStatus::NotApplicable;
  std::string error;       // when failed
  PreparedViewRecord view;  // when prepared
};

// The prepared view of a view payload read as a product (`product/`'s
// `read_product_payload`): not applicable to what is no product, the
// reading's fault as the failure.
[[nodiscard]] PreparationOutcome prepare_view_from_product(const ProductPayload& payload);
// The prepared view of a product held as its records (the command line's
// own, built in memory).
[[nodiscard]] PreparationOutcome prepare_product_view(const DiagramProduct& product);

// ---- The generic path's builders ----

// The product one preparation reads (borrowed).
struct ProductRecordsContext {
  const DiagramProduct& product;
  // {"uri", "range"} of a source index: the document's uri and the
  // range's start and end; a null uri and an empty range past the sources.
  [[nodiscard]] PreparedLocation prepared_location(std::uint64_t source) const;
  // The written reference at `index`, or null past the references.
  [[nodiscard]] auto reference(std::uint64_t index) const { return written_reference(product, index); }
};

// Whether a metaclass names one of the occurrence usages whose reference
// membership is authored ("PartUsage", "ItemUsage", ...).
[[nodiscard]] bool is_authored_reference_metaclass(std::string_view metaclass);

// The targets of the "noncomposite-membership" edges.
[[nodiscard]] NodeIndexSet noncomposite_targets(std::span<const DiagramEdge> edges);

// What a product node's prepared node and its compartment lines both show:
// the label (the name, else the required constraint's text), the typed-by
// name (the type labels joined by " & " when the typing is resolved or
// partial) and the direction (a feature direction wins except on ports).
struct PreparedNodeFacts {
  std::string label;
  std::optional<std::string> type_name;
  std::optional<std::string> direction;
};
[[nodiscard]] PreparedNodeFacts prepared_node_facts(const DiagramNode& node);

// The prepared node "n:<i>" of product node i. `reference_targets` holds
// the targets of the "noncomposite-membership" edges.
// Its typed compartments are left to the caller.
[[nodiscard]] PreparedNodeRecord prepare_product_node(const DiagramNode& node, std::size_t index,
                                                const ProductRecordsContext& context,
                                                const NodeIndexSet& reference_targets);
// The prepared edge "e:<i>" of product edge i, drawn as `edge_kind` when
// given and else as its kind's relationship style.
[[nodiscard]] PreparedEdgeRecord prepare_product_edge(const DiagramEdge& edge, std::size_t index,
                                                const ProductRecordsContext& context, std::string edge_kind = {});
// The typed compartments {"kind", "provenance", "members"} of one product
// node, the end features apart in "ends" compartments first (one per
// provenance, in the order met); a compartment left with no member but
// ends goes. `facts` holds every node's facts.
[[nodiscard]] std::vector<PreparedCompartment> prepare_typed_compartments(const std::vector<Compartment>& compartments,
                                                                        const std::vector<DiagramNode>& nodes,
                                                                        const std::vector<PreparedNodeFacts>& facts);

// The payload name of a "flowPayloadType" relationship: its target node's
// name, else the last "::" segment of its target reference's qualified
// name; nothing when empty.
[[nodiscard]] std::optional<std::string> payload_type_name(const DiagramRelationship& relationship,
                                                           const DiagramProduct& product);

// The sequence diagram record of a sequence view's scene over its prepared
// nodes: the messages whose node and lifelines are node positions and whose
// order is resolved, with their payload names, and the lifelines that are
// node positions.
[[nodiscard]] SequenceRecord build_sequence_diagram_record(std::string_view title,
                                                           std::span<const PreparedNodeRecord> prepared_nodes,
                                                           const DiagramProduct& product);

// Notes in the prepared view's generic meta what a grid, geometry or
// browser view draws from, read off its nodes and edges and the product's
// metadata of the view: the listed nodes and cells that are positions of
// them; other kinds are left unchanged.
void apply_view_metadata(PreparedViewRecord& view, const ProjectionMetadata& metadata);

// ---- Action-flow views ----

// The read-only inputs of one action-flow view: the product, the member
// set and the nodes grouped by owner once (`group_nodes_by_owner`).
using NodesByOwner = std::unordered_map<std::uint64_t, std::vector<std::size_t>>;
struct ActionFlowContext {
  const ProductRecordsContext& records;
  const NodeIndexSet& members;
  const NodesByOwner& owned;
};
// Per owner, the positions of the nodes it owns, ascending.
[[nodiscard]] NodesByOwner group_nodes_by_owner(const std::vector<DiagramNode>& nodes);
// {"id", "label", "kind", "uri", "range", "attributes": {"semanticReference",
// "notationRole", "owner", "containerId", "inputs", "outputs"}} of member i:
// the action's start and done read as "initial" and "final" nodes, the
// container is the nearest member among the owners, the inputs and outputs
// its named, directed parameters that are no ports.
[[nodiscard]] PreparedNodeRecord prepare_action_flow_node(const ActionFlowContext& context, std::size_t index);
// The prepared edge of one product edge of an action-flow view (a
// succession between listed members, or a flow whose ends lead to them),
// or nothing; `position` counts every product edge.
[[nodiscard]] std::optional<PreparedEdgeRecord> prepare_action_flow_edge(const DiagramEdge& edge, std::size_t position,
                                                                      const NodeIndexSet& listed,
                                                                      const ProductRecordsContext& context);

// ---- State-transition views ----

// The lookups behind a state's subaction labels, built once per product so
// that a label costs hash lookups instead of scans: the first node per
// source, the first state-like node (a metaclass containing "State") per
// source, the first subaction node per (owner, kind), the first
// relationship per (source, kind) and the first node per reference.
// Positions and pointers into the projection, which outlives the index.
struct StateSubactionIndex {
  std::unordered_map<std::uint64_t, std::size_t> first_by_source;
  std::unordered_map<std::uint64_t, std::size_t> first_state_by_source;
  std::unordered_map<std::string, std::size_t> subaction_by_owner;
  std::unordered_map<std::string, const DiagramRelationship*> binding_by_source;
  std::unordered_map<std::uint64_t, std::size_t> first_by_reference;
};
[[nodiscard]] StateSubactionIndex build_state_subaction_index(const Projection& projection);
// The "entry", "do" or "exit" subaction a state vertex (by its navigation)
// shows: the subaction's name, its first type label, or the name of what
// its action binding resolves to (a node's name; a reference's first node's
// name, else its qualified name's last segment), each with the qualified
// name of the action it names.
[[nodiscard]] std::optional<StateSubactionName> state_subaction_name(const StateSubactionIndex& index,
                                                                     const DiagramProduct& product,
                                                                     std::uint64_t navigation, std::string_view kind);

// A transition's "source" or "target" vertex index, or "state-transition
// <key> index <i> is out of range (<count> vertices)".
[[nodiscard]] common::Result<std::uint64_t, std::string> read_vertex_index(std::uint64_t value, std::string_view key,
                                                                         std::uint64_t count);
// The label of a transition: trigger, " [guard]", " / effect", or its own
// label when all three are empty.
[[nodiscard]] std::string compose_transition_label(std::string_view trigger, std::string_view guard, std::string_view effect,
                                                   std::string_view own_label);

// ---- Interconnection views ----

// The canonical scene of an interconnection product: its parts with item
// owners, ports through nested ports and connectors between them.
[[nodiscard]] InterconnectionScene collect_interconnection_scene(const DiagramProduct& product);

}  // namespace velmar::diagram
