#pragma once

// Small models written row by row for the index tests: elements with their
// owners, names, kinds and documents, references with their kinds, and the
// resolution outcomes that bind them.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "publication_index/publication_index.hpp"
#include "resolve/type_index.hpp"
#include "lower/model.hpp"
#include "resolve/results.hpp"

namespace velmar::sysml_resolution::testing {

class TinyModel {
 public:
  /// Documents: their URIs and source kinds (1 the standard library).
  explicit TinyModel(std::vector<std::pair<std::string, std::uint8_t>> documents = {{"file:///lib.sysml", 1}}) {
    for (auto& [uri, kind] : documents) {
      model_.positions.push_back(lower::DocumentPositionIndex{uri, syntax::build_line_index(""), kind});
    }
  }

  /// An element; an empty name leaves it unnamed (with an anonymous
  /// ordinal).
  lower::ElementIdx element(std::optional<lower::ElementIdx> owner, std::string_view name,
                            lower::ElementKind kind = lower::ElementKind::Package, lower::DocumentIdx document = 0) {
    lower::ElementRow row;
    row.owner = owner;
    row.kind = kind;
    row.document = document;
    if (name.empty()) {
      row.anonymous_ordinal = anonymous_++;
    } else {
      row.name_state = lower::NameState::Interned;
      row.name = texts_.intern(name).value();
    }
    model_.tables.elements.push_back(row);
    model_.tables.details.emplace_back();
    return static_cast<lower::ElementIdx>(model_.tables.elements.size() - 1);
  }
  lower::ElementDetail& detail(lower::ElementIdx e) { return model_.tables.details.edit(e); }
  lower::ElementRow& row(lower::ElementIdx e) { return model_.tables.elements.edit(e); }

  /// A reference of `source`, bound to `target` when one is given.
  lower::ReferenceIdx reference(lower::ElementIdx source, lower::ReferenceKind kind,
                                std::optional<lower::ElementIdx> target) {
    lower::ReferenceRow row;
    row.element = source;
    row.kind = kind;
    model_.tables.references.push_back(row);
    outcomes_.push_back(target ? resolve::ReferenceOutcome::resolved(*target) : resolve::ReferenceOutcome{});
    return static_cast<lower::ReferenceIdx>(model_.tables.references.size() - 1);
  }

  void membership(lower::ElementIdx member, std::uint8_t kind, std::uint8_t role = lower::membership_role::kNone) {
    lower::MembershipEntry entry;
    entry.member = member;
    entry.kind = kind;
    entry.role = role;
    model_.tables.memberships.push_back(entry);
  }

  /// The model (texts frozen) and the resolution of its references.
  [[nodiscard]] lower::FrozenLoweredModel freeze() {
    lower::FrozenLoweredModel frozen;
    frozen.tables = model_.tables;
    frozen.positions = model_.positions;
    lower::TextInterner copy;
    for (lower::TextId id = 0; id < texts_.size(); ++id) (void)copy.intern(*texts_.text(id));
    frozen.texts = std::move(copy).freeze();
    return frozen;
  }
  [[nodiscard]] resolve::ResolutionResults resolution() const {
    resolve::ResolutionResults results;
    results.outcomes = outcomes_;
    return results;
  }
  std::vector<resolve::ImpliedRelationship>& implied() { return implied_; }
  [[nodiscard]] resolve::ResolutionResults resolution_with_implied() const {
    resolve::ResolutionResults results = resolution();
    results.implied_relationships = implied_;
    return results;
  }

 private:
  lower::FrozenLoweredModel model_;
  lower::TextInterner texts_;
  std::vector<resolve::ReferenceOutcome> outcomes_;
  std::vector<resolve::ImpliedRelationship> implied_;
  std::uint32_t anonymous_ = 0;
};

/// The analysis input of a lowered build whose resolution is `resolution`
/// (element flags from the memberships, nothing evaluated), its type index
/// built here. Fails the test when the type index fails.
inline index::AnalysisInput analysis_input(const lower::FinishedModel& finished, resolve::ResolutionResults resolution) {
  index::AnalysisInput input;
  input.model = finished.model;
  for (const lower::DocumentRow& row : finished.documents) input.parsed_documents.push_back(row.parsed_source);
  auto types = index::build_type_index(input.model, resolution);
  EXPECT_TRUE(types.ok());
  if (types.ok()) input.type_index = std::move(types).value();
  input.element_flags = index::element_flags_of_memberships(input.model);
  input.resolution = std::move(resolution);
  return input;
}

}  // namespace velmar::sysml_resolution::testing
