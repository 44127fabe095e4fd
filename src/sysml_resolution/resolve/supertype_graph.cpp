#include "velmar/sysml_resolution/resolve/supertype_graph.hpp"

#include <unordered_set>

namespace velmar::sysml_resolution::resolve {
namespace {

bool is_supertype_kind(lower::ReferenceKind kind) noexcept {
  return kind == lower::ReferenceKind::FeatureTyping || kind == lower::ReferenceKind::Specialization ||
         kind == lower::ReferenceKind::Subsetting || kind == lower::ReferenceKind::Redefinition;
}

}  // namespace

index::Indexed<ExplicitSupertypeGraph> build_explicit_supertype_graph(const lower::FrozenLoweredModel& model,
                                                                      const ResolutionResults& results) {
  const auto& references = model.tables.references;
  const std::size_t n = model.tables.elements.size();
  if (n > UINT32_MAX || references.size() > UINT32_MAX) return index::StorageError::capacity();
  ExplicitSupertypeGraph graph;
  graph.element_count = static_cast<std::uint32_t>(n);
  graph.incomplete.assign(n, 0);
  // (source, supertype) in the order the edges are added; the stable row
  // build keeps that order within each source.
  std::vector<std::uint32_t> sources;
  std::vector<lower::ElementIdx> targets;
  for (std::size_t i = 0; i < references.size(); ++i) {
    const lower::ReferenceRow& row = references[i];
    if (!is_supertype_kind(row.kind)) continue;
    if (row.element >= n) return index::StorageError::invalid();
    const auto target = results.target_of(static_cast<ReferenceIdx>(i));
    if (!target) {
      graph.incomplete[row.element] = 1;
      continue;
    }
    sources.push_back(row.element);
    targets.push_back(*target);
  }
  for (const ImpliedRelationship& pair : results.implied_relationships) {
    if (pair.source >= n) return index::StorageError::invalid();
    sources.push_back(pair.source);
    targets.push_back(pair.target);
  }
  if (sources.size() > UINT32_MAX) return index::StorageError::capacity();
  std::vector<std::uint32_t> counts(n + 1, 0);
  for (const std::uint32_t s : sources) ++counts[s + 1];
  for (std::size_t e = 0; e < n; ++e) counts[e + 1] += counts[e];
  graph.supertypes.rows.resize(n);
  for (std::size_t e = 0; e < n; ++e) graph.supertypes.rows[e] = {counts[e], counts[e + 1]};
  graph.supertypes.values.resize(sources.size());
  for (std::size_t k = 0; k < sources.size(); ++k) graph.supertypes.values[counts[sources[k]]++] = targets[k];
  return graph;
}

index::Indexed<SpecializationAnswer> specializes_through_graph(const ExplicitSupertypeGraph& graph,
                                                              lower::ElementIdx sub, lower::ElementIdx super) {
  std::vector<lower::ElementIdx> stack{sub};
  std::unordered_set<lower::ElementIdx> visited;
  const std::size_t bound = std::min<std::size_t>(graph.supertypes.rows.size(), graph.incomplete.size());
  SpecializationAnswer answer;
  while (!stack.empty()) {
    const lower::ElementIdx x = stack.back();
    stack.pop_back();
    if (x == super) return SpecializationAnswer{true, false};
    if (!visited.insert(x).second) continue;
    if (x >= bound) return index::StorageError::invalid();
    answer.incomplete = answer.incomplete || graph.incomplete[x] != 0;
    for (const lower::ElementIdx s : graph.supertypes.row(x)) stack.push_back(s);
  }
  return answer;
}

}  // namespace velmar::sysml_resolution::resolve
