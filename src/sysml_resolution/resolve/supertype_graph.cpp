/*
 * Builds a table of direct supertypes from resolved references and implied relationships, and
 * answers reachability questions by walking it. Building collects parallel source and target
 * lists, then groups them by source with a counting sort. Both walks fetch rows through one lookup
 * that picks between the graph at hand and an optional earlier one, so a partial graph can be
 * walked together with the part before it. Sources are stored relative to the graph's first
 * element, while targets stay model-wide indices and may point into the earlier part.
 */
#include "resolve/supertype_graph.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <unordered_set>

namespace velmar::sysml_resolution::resolve {
namespace {

// Reference and cross subsettings are left out here, though the type index gives them subsetting
// edges. Implied relationships do not pass through this filter.
bool is_supertype_kind(lower::ReferenceKind kind) noexcept {
  return kind == lower::ReferenceKind::FeatureTyping || kind == lower::ReferenceKind::Specialization ||
         kind == lower::ReferenceKind::Subsetting || kind == lower::ReferenceKind::Redefinition;
}

// The direct supertypes of `x` from whichever graph holds its row (`earlier`
// below `graph.first`); none when neither does.
std::optional<std::span<const lower::ElementIdx>> row_of(const ExplicitSupertypeGraph& graph,
                                                         const ExplicitSupertypeGraph* earlier, lower::ElementIdx x,
                                                         bool* incomplete) {
  // With `first` 100, element 103 is row 3 of `graph`, while element 40 is looked up in `earlier`,
  // as row 40 if that one starts at 0.
  const ExplicitSupertypeGraph* part =
      x >= graph.first ? &graph : (earlier != nullptr && x >= earlier->first ? earlier : nullptr);
  if (part == nullptr) return std::nullopt;
  const std::size_t row = x - part->first;
  // The smaller of the two sizes bounds the row, so neither table is read past its end.
  const std::size_t bound = std::min<std::size_t>(part->supertypes.rows.size(), part->incomplete.size());
  if (row >= bound) return std::nullopt;
  // The mark is only ever raised, so one flag can gather over a whole walk.
  if (incomplete != nullptr) *incomplete = *incomplete || part->incomplete[row] != 0;
  return part->supertypes.row(row);
}

}  // namespace

index::Indexed<ExplicitSupertypeGraph> build_explicit_supertype_graph(const lower::FrozenLoweredModel& model,
                                                                      const ResolutionResults& results) {
  return build_explicit_supertype_graph(model, results.outcomes, results.implied_relationships,
                                        whole_model_range(model.tables));
}

index::Indexed<ExplicitSupertypeGraph> build_explicit_supertype_graph(const lower::FrozenLoweredModel& model,
                                                                      std::span<const ReferenceOutcome> outcomes,
                                                                      std::span<const ImpliedRelationship> implied,
                                                                      const PassRange& range) {
  const auto& references = model.tables.references;
  const std::size_t n = model.tables.elements.size();
  // These limits make the 32-bit narrowing of element counts below lossless.
  if (n > UINT32_MAX || references.size() > UINT32_MAX) return index::StorageError::capacity();
  const std::uint32_t first = range.elements.begin;
  const std::uint32_t rows = range.elements.size();
  ExplicitSupertypeGraph graph;
  graph.element_count = static_cast<std::uint32_t>(n);
  graph.first = first;
  graph.incomplete.assign(rows, 0);
  // (source, supertype) in the order the edges are added; the stable row
  // build keeps that order within each source.
  std::vector<std::uint32_t> sources;
  std::vector<lower::ElementIdx> targets;
  // Room for every row read: the lists then grow without being moved.
  sources.reserve(range.references.size() + implied.size());
  targets.reserve(range.references.size() + implied.size());
  for (std::size_t i = range.references.begin; i < range.references.end; ++i) {
    const lower::ReferenceRow& row = references[i];
    if (!is_supertype_kind(row.kind)) continue;
    if (row.element >= n) return index::StorageError::invalid();
    // Skipping sources outside the range keeps `row.element - first` a valid row for the writes
    // below.
    if (!range.elements.holds(row.element)) continue;
    // A reference past the end of `outcomes` counts as unresolved.
    const auto target = i < outcomes.size() && outcomes[i].is_resolved() ? std::optional(outcomes[i].target)
                                                                         : std::nullopt;
    if (!target) {
      graph.incomplete[row.element - first] = 1;
      continue;
    }
    sources.push_back(row.element - first);
    targets.push_back(*target);
  }
  for (const ImpliedRelationship& pair : implied) {
    if (pair.source >= n) return index::StorageError::invalid();
    if (!range.elements.holds(pair.source)) continue;
    sources.push_back(pair.source - first);
    targets.push_back(pair.target);
  }
  // The references were bounded alone; together with the implied edges they could still pass 32
  // bits.
  if (sources.size() > UINT32_MAX) return index::StorageError::capacity();
  // Counts are kept one slot up, so the running sum turns them into row starts. With 3 rows and
  // sources 0, 2, 0 they become 0, 2, 2, 3: row 0 is [0, 2), row 1 is empty, row 2 is [2, 3).
  std::vector<std::uint32_t> counts(std::size_t{rows} + 1, 0);
  for (const std::uint32_t s : sources) ++counts[s + 1];
  for (std::size_t e = 0; e < rows; ++e) counts[e + 1] += counts[e];
  graph.supertypes.rows.resize(rows);
  for (std::size_t e = 0; e < rows; ++e) graph.supertypes.rows[e] = {counts[e], counts[e + 1]};
  graph.supertypes.values.resize(sources.size());
  // Each write advances its row's start in `counts`, so the rows had to be stored first.
  for (std::size_t k = 0; k < sources.size(); ++k) graph.supertypes.values[counts[sources[k]]++] = targets[k];
  return graph;
}

index::Indexed<SpecializationAnswer> specializes_through_graph(const ExplicitSupertypeGraph& graph,
                                                              lower::ElementIdx sub, lower::ElementIdx super,
                                                              const ExplicitSupertypeGraph* earlier) {
  std::vector<lower::ElementIdx> stack{sub};
  std::unordered_set<lower::ElementIdx> visited;
  SpecializationAnswer answer;
  while (!stack.empty()) {
    const lower::ElementIdx x = stack.back();
    stack.pop_back();
    // Tested before the row lookup, so equal arguments answer yes even without a row; a yes drops
    // any incomplete mark gathered so far.
    if (x == super) return SpecializationAnswer{true, false};
    // An element can be stacked several times before it is expanded; later copies are dropped
    // here.
    if (!visited.insert(x).second) continue;
    const auto row = row_of(graph, earlier, x, &answer.incomplete);
    if (!row) return index::StorageError::invalid();
    stack.insert(stack.end(), row->begin(), row->end());
  }
  return answer;
}

index::Indexed<std::vector<lower::ElementIdx>> reached_through_graph(const ExplicitSupertypeGraph& graph,
                                                                    lower::ElementIdx sub,
                                                                    const ExplicitSupertypeGraph* earlier) {
  std::vector<lower::ElementIdx> stack{sub};
  std::unordered_set<lower::ElementIdx> visited;
  std::vector<lower::ElementIdx> reached;
  while (!stack.empty()) {
    const lower::ElementIdx x = stack.back();
    stack.pop_back();
    if (!visited.insert(x).second) continue;
    // Recorded on first pop, so the last supertype of a row comes first: with 1 → {2, 3}, 2 → {4}
    // and 3 → {4}, the result is 1, 3, 4, 2.
    reached.push_back(x);
    const auto row = row_of(graph, earlier, x, nullptr);
    if (!row) return index::StorageError::invalid();
    stack.insert(stack.end(), row->begin(), row->end());
  }
  return reached;
}

}  // namespace velmar::sysml_resolution::resolve
