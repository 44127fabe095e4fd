#pragma once

// Fixtures of the name-resolution tests: texts lowered and joined, then
// resolved, with lookups of elements by qualified name and of the outcomes
// of their references.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "index_test_support.hpp"
#include "resolve_table_builder.hpp"
#include "resolve/closures.hpp"
#include "resolve/names.hpp"

namespace velmar::sysml_resolution::testing {

/// The name of an element ("" when it has none).
inline std::string element_name(const lower::FrozenLoweredModel& model, lower::ElementIdx e) {
  const auto& row = model.tables.elements.at(e);
  if (row.name_state != lower::NameState::Interned) return {};
  return std::string(model.texts.text(row.name).value_or(""));
}

/// The elements whose owner chain spells the "::"-separated path, the last
/// segment the element's own name (the first segment a root's name, or any
/// element's name when `from_root` is false).
inline std::vector<lower::ElementIdx> elements_at(const lower::FrozenLoweredModel& model, std::string_view path,
                                                  bool from_root = true) {
  std::vector<std::string> segments;
  for (std::size_t at = 0;;) {
    const std::size_t next = path.find("::", at);
    segments.emplace_back(path.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) break;
    at = next + 2;
  }
  std::vector<lower::ElementIdx> found;
  const auto& elements = model.tables.elements;
  for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
    std::optional<lower::ElementIdx> at = e;
    bool match = true;
    for (auto it = segments.rbegin(); it != segments.rend(); ++it) {
      if (!at || element_name(model, *at) != *it) {
        match = false;
        break;
      }
      at = elements[*at].owner;
    }
    if (match && (!from_root || !at)) found.push_back(e);
  }
  return found;
}

struct ResolvedFixture {
  FixtureBuild build;
  resolve::NameResolutionOutput out;

  [[nodiscard]] const lower::FrozenLoweredModel& model() const { return build.model(); }
  /// The one element at the path (from a root).
  [[nodiscard]] lower::ElementIdx at(std::string_view path) const {
    const auto found = elements_at(model(), path);
    EXPECT_EQ(found.size(), 1u) << path;
    return found.empty() ? UINT32_MAX : found.front();
  }
  /// The one element of the kind at the path.
  [[nodiscard]] lower::ElementIdx at(std::string_view path, lower::ElementKind kind) const {
    std::vector<lower::ElementIdx> found;
    for (const lower::ElementIdx e : elements_at(model(), path)) {
      if (model().tables.elements[e].kind == kind) found.push_back(e);
    }
    EXPECT_EQ(found.size(), 1u) << path;
    return found.empty() ? UINT32_MAX : found.front();
  }
  /// The references of an element of one kind, in order.
  [[nodiscard]] std::vector<std::uint32_t> references(lower::ElementIdx e, lower::ReferenceKind kind) const {
    std::vector<std::uint32_t> positions;
    const auto& references = model().tables.references;
    for (std::uint32_t r = 0; r < references.size(); ++r) {
      if (references[r].element == e && references[r].kind == kind) positions.push_back(r);
    }
    return positions;
  }
  /// The outcome of the first reference of the kind that the element at the
  /// path holds.
  [[nodiscard]] resolve::ReferenceOutcome outcome(std::string_view path, lower::ReferenceKind kind) const {
    const auto positions = references(at(path), kind);
    EXPECT_FALSE(positions.empty()) << path;
    return positions.empty() ? resolve::ReferenceOutcome::pending() : out.outcomes.at(positions.front());
  }
  /// The target of that outcome, or UINT32_MAX when it did not resolve.
  [[nodiscard]] lower::ElementIdx target(std::string_view path, lower::ReferenceKind kind) const {
    const auto o = outcome(path, kind);
    return o.is_resolved() ? o.target : UINT32_MAX;
  }
  [[nodiscard]] bool implies(lower::ReferenceKind kind, lower::ElementIdx source, lower::ElementIdx target) const {
    const resolve::ImpliedRelationship wanted{kind, source, target};
    return std::binary_search(out.implied_relationships.begin(), out.implied_relationships.end(), wanted);
  }
};

// The elements that reach, by the edges of `after` among the elements from
// `first` on, one whose direct supertypes differ between the closures.
inline std::vector<std::uint8_t> changes_by_subtypes(const resolve::SupertypeClosure& before,
                                                     const resolve::SupertypeClosure& after,
                                                     resolve::ElementIdx first) {
  const std::uint32_t n = after.element_count();
  std::vector<std::uint8_t> changed(n, 0);
  std::vector<std::vector<resolve::ElementIdx>> subtypes(n);
  std::vector<resolve::ElementIdx> queue;
  for (resolve::ElementIdx e = first; e < n; ++e) {
    const auto a = before.direct_supertypes(e);
    const auto b = after.direct_supertypes(e);
    if (!std::equal(a.begin(), a.end(), b.begin(), b.end())) {
      changed[e] = 1;
      queue.push_back(e);
    }
    for (const resolve::ElementIdx s : b) {
      if (s >= first) subtypes[s].push_back(e);
    }
  }
  for (std::size_t at = 0; at < queue.size(); ++at) {
    for (const resolve::ElementIdx sub : subtypes[queue[at]]) {
      if (changed[sub] == 0) {
        changed[sub] = 1;
        queue.push_back(sub);
      }
    }
  }
  return changed;
}

inline resolve::NameResolutionOutput resolve_tables(const TableBuilder& built) {
  resolve::NameResolutionRequest request;
  request.tables = &built.tables;
  request.paths = &built.paths;
  auto result = resolve::resolve_names(request);
  EXPECT_TRUE(result.ok()) << "resolve_names failed: " << static_cast<int>(result.error().kind);
  return result.ok() ? std::move(result).value() : resolve::NameResolutionOutput{};
}

/// `all_names`: every reference of the effective-name fixed point is
/// resolved again in every iteration.
inline resolve::NameResolutionOutput resolve_model(const lower::FrozenLoweredModel& model,
                                                   const resolve::NameResolutionSeed* seed = nullptr,
                                                   bool all_names = false) {
  resolve::NameResolutionRequest request;
  request.tables = &model.tables;
  request.paths = &model.paths;
  request.seed = seed;
  request.resolve_all_names = all_names;
  auto result = resolve::resolve_names(request);
  EXPECT_TRUE(result.ok()) << "resolve_names failed: " << static_cast<int>(result.error().kind);
  return result.ok() ? std::move(result).value() : resolve::NameResolutionOutput{};
}

/// What every element inherits, whichever element represents it, as one
/// flat list of (element, name, member count, members...): comparable across
/// runs whose tables are layered over bases of their own.
inline std::vector<std::uint64_t> inherited_rows(const resolve::InheritanceTable& table) {
  std::vector<std::uint64_t> rows;
  for (std::size_t e = 0; e < table.representatives.size(); ++e) {
    const auto representative = table.representatives[e];
    if (!representative) continue;
    for (const resolve::ScopeEntry entry : table.members.entries(*representative)) {
      rows.insert(rows.end(), {e, entry.name, entry.members.size()});
      rows.insert(rows.end(), entry.members.begin(), entry.members.end());
    }
  }
  return rows;
}

/// Two runs of the driver gave the same results, field by field, and went
/// through as many iterations.
inline void expect_same_resolution(const resolve::NameResolutionOutput& a, const resolve::NameResolutionOutput& b) {
  EXPECT_TRUE(resolve::reference_outcomes_equal(a.outcomes, b.outcomes));
  EXPECT_EQ(a.candidates, b.candidates);
  EXPECT_EQ(a.non_converged, b.non_converged);
  EXPECT_EQ(a.own_members, b.own_members);
  EXPECT_EQ(a.own_public_members, b.own_public_members);
  EXPECT_EQ(a.imported_members, b.imported_members);
  EXPECT_EQ(a.imported_public_members, b.imported_public_members);
  EXPECT_EQ(inherited_rows(a.inheritance), inherited_rows(b.inheritance));
  // Laid out the same too (a later comparison of whole tables, as the
  // repeat test of the iterations makes, sees no difference).
  EXPECT_EQ(a.inheritance.representatives, b.inheritance.representatives);
  EXPECT_EQ(a.inheritance.members.keys(), b.inheritance.members.keys());
  const auto own_rows = [](const resolve::ScopeMemberTable& table) {
    std::vector<std::vector<lower::ElementIdx>> rows;
    for (std::size_t k = 0; k < table.keys().size(); ++k) {
      const auto members = table.members_at(k);
      rows.emplace_back(members.begin(), members.end());
    }
    return rows;
  };
  EXPECT_EQ(own_rows(a.inheritance.members), own_rows(b.inheritance.members));
  EXPECT_EQ(a.inheritance.members.base() != nullptr, b.inheritance.members.base() != nullptr);
  EXPECT_EQ(a.effective_names, b.effective_names);
  EXPECT_EQ(a.implied_relationships, b.implied_relationships);
  EXPECT_EQ(a.derived_relationships, b.derived_relationships);
  EXPECT_EQ(a.type_closure, b.type_closure);
  EXPECT_EQ(a.segment_outcomes, b.segment_outcomes);
  EXPECT_EQ(a.counts.import_iterations, b.counts.import_iterations);
  EXPECT_EQ(a.counts.name_iterations, b.counts.name_iterations);
}

inline ResolvedFixture resolve_fixture(const std::vector<FixtureSource>& sources) {
  ResolvedFixture fixture;
  fixture.build = build_fixture(sources);
  fixture.out = resolve_model(fixture.model());
  return fixture;
}

inline ResolvedFixture resolve_fixture(std::string text) {
  return resolve_fixture({FixtureSource{std::move(text), sysml_parser::Dialect::SysML, 0}});
}

}  // namespace velmar::sysml_resolution::testing
