#pragma once

// The working state of one projection after its walk: the final nodes with
// their identities, the indexes over them that the relationship, edge, port
// family and scene steps look things up in, and the reasons gathered so
// far. The steps after the walk (relationships and edges, port families,
// scenes) read and extend it in that order, on the caller's thread.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "publication/diagram/element_queries.hpp"
#include "publication/diagram/tables.hpp"
#include "velmar/sysml_resolution/publication/diagram_records.hpp"

namespace velmar::sysml_resolution::model::diagram {

struct ProjectionState {
  ProjectionState(const SemanticPublication& p, const DiagramTables& t, DiagramViewKind k)
      : publication(p), tables(t), kind(k) {}

  const SemanticPublication& publication;
  const DiagramTables& tables;
  DiagramViewKind kind;
  std::vector<std::uint32_t> roots;
  std::vector<DiagramOccurrence> nodes;
  std::vector<ProjectedRelationship> relationships;
  std::vector<ProjectedEdge> edges;
  IncompleteReasonSet reasons;

  // Indexes over the final nodes, made by `index_nodes`.
  /// Node position by path.
  std::map<std::vector<std::uint32_t>, std::uint32_t> position_of;
  /// Node positions by element, in node order.
  std::map<std::uint32_t, std::vector<std::uint32_t>> positions_by_element;
  /// Per node, the rank of its key among the nodes' keys, byte-wise.
  std::vector<std::uint32_t> key_rank;
  /// Per node, the declared names of its path's steps (unnamed steps left
  /// out), and the nodes by the last of them.
  std::vector<std::vector<std::string_view>> step_names;
  std::map<std::string_view, std::vector<std::uint32_t>> nodes_by_last_name;
  /// Per node, its run of `relationships` (after they are sorted).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> relationship_runs;

  void index_nodes();
  [[nodiscard]] std::optional<std::uint32_t> node_at(const std::vector<std::uint32_t>& path) const {
    const auto it = position_of.find(path);
    return it == position_of.end() ? std::nullopt : std::optional<std::uint32_t>(it->second);
  }
  [[nodiscard]] std::span<const ProjectedRelationship> relationships_of(std::uint32_t node) const {
    if (node >= relationship_runs.size()) return {};
    const auto [first, last] = relationship_runs[node];
    return {relationships.data() + first, relationships.data() + last};
  }
  /// The declared name of an element, none when unnamed.
  [[nodiscard]] const std::optional<std::string>* name_of(std::uint32_t ordinal) const {
    const index::ElementSummary* summary = tables.summary(ordinal);
    return summary != nullptr ? &summary->name : nullptr;
  }
  void add_reason(IncompleteReason::Value value) { reasons.insert(IncompleteReason{std::move(value)}); }
};

/// The last step of a path; a broken invariant for an empty one.
[[nodiscard]] std::uint32_t last_step(const DiagramOccurrenceIdentity& path);

/// The text of a key.
[[nodiscard]] inline std::string_view key_text(const DiagramOccurrenceIdentity& path) {
  return {reinterpret_cast<const char*>(path.key.data()), path.key.size()};
}

/// The segments of a qualified name: split at "::", empty segments and "$"
/// dropped.
[[nodiscard]] std::vector<std::string_view> qualified_name_segments(std::string_view text);

/// The occurrence of a projected node that a reference to `element` from
/// `steps` stands for: the nodes of the element ranked by how many of the
/// reference text's segments their steps' names hold in order, then by the
/// steps they share with `steps`, then by extending those by exactly one
/// step, then by whether the steps after the shared ones are the
/// reference's segments exactly; one best (form 0), several equal (form 1),
/// none (form 2).
[[nodiscard]] OccurrenceTarget best_matching_occurrences(const ProjectionState& state,
                                                         const std::vector<std::uint32_t>& steps,
                                                         std::uint32_t element,
                                                         const std::optional<std::string>& reference);

/// The node that a qualified name from `steps` lands on: the longest proper
/// prefix of the name whose last names some nodes' step names end with
/// decides; the node sharing the most steps with `steps` is the answer
/// unless two share the most.
[[nodiscard]] std::optional<std::uint32_t> occurrence_for_qualified_name(const ProjectionState& state,
                                                                         const std::vector<std::uint32_t>& steps,
                                                                         const std::optional<std::string>& text);

/// Step 11: the relationships of every node and the edges between nodes.
void project_relationships_and_edges(ProjectionState& state);
/// Step 13: the scene of the view kind.
[[nodiscard]] ProjectionScene build_diagram_scene(ProjectionState& state);
/// Step 15: the port families of an interconnection view.
[[nodiscard]] std::vector<PortFamily> build_port_families(const ProjectionState& state);

}  // namespace velmar::sysml_resolution::model::diagram
