#pragma once

// A stand-in for name resolution in tests and benchmarks: every reference
// resolves to the single element named with the last segment of its path;
// when several have that name, to the one the nearest enclosing namespace
// of the reference's holder owns (the holder's owner first, as the real
// lookup starts there), and it stays unresolved when no element has the
// name or no enclosing namespace owns exactly one of them. The members of
// an element are the elements it owns.

#include <map>
#include <optional>
#include <vector>

#include "velmar/sysml_resolution/core/storage.hpp"
#include "lower/model.hpp"
#include "resolve/results.hpp"
#include "resolve/visible_members.hpp"

namespace velmar::sysml_resolution::testing {

inline resolve::ResolutionResults resolve_model_by_last_name(const lower::FrozenLoweredModel& model) {
  resolve::ResolutionResults results = resolve::unresolved_results(model.tables.references.size());
  std::map<lower::TextId, std::vector<lower::ElementIdx>> by_name;
  for (lower::ElementIdx e = 0; e < model.tables.elements.size(); ++e) {
    const auto& row = model.tables.elements[e];
    if (row.name_state == lower::NameState::Interned) by_name[row.name].push_back(e);
  }
  for (std::size_t r = 0; r < model.tables.references.size(); ++r) {
    const auto path = model.paths.path(model.tables.references[r].path);
    if (!path || path->segments.empty()) continue;
    const auto it = by_name.find(path->segments.back());
    if (it == by_name.end()) continue;
    if (it->second.size() == 1) {
      results.outcomes[r] = resolve::ReferenceOutcome::resolved(it->second.front());
      continue;
    }
    const auto& elements = model.tables.elements;
    const lower::ElementIdx holder = model.tables.references[r].element;
    std::optional<lower::ElementIdx> scope = holder < elements.size() ? elements[holder].owner : std::nullopt;
    for (std::size_t steps = 0; scope && *scope < elements.size() && steps < elements.size(); ++steps) {
      std::optional<lower::ElementIdx> found;
      std::size_t count = 0;
      for (const lower::ElementIdx e : it->second) {
        if (elements[e].owner == scope) {
          found = e;
          ++count;
        }
      }
      if (count == 1) results.outcomes[r] = resolve::ReferenceOutcome::resolved(*found);
      if (count != 0) break;
      scope = elements[*scope].owner;
    }
  }
  return results;
}

inline resolve::VisibleMemberIndex owned_elements_as_members(const lower::FrozenLoweredModel& model) {
  const auto& elements = model.tables.elements;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> owned;
  for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
    if (elements[e].owner) owned.emplace_back(*elements[e].owner + 1, e);
  }
  return resolve::VisibleMemberIndex{
      index::build_range_table(static_cast<std::uint32_t>(elements.size() + 1), std::move(owned)).value()};
}

}  // namespace velmar::sysml_resolution::testing
