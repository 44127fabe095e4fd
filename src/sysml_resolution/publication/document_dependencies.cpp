#include "velmar/sysml_resolution/publication/document_dependencies.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "publication_index/publication_index.hpp"

namespace velmar::sysml_resolution::publication {

namespace {

using lower::DocumentIdx;
using lower::ElementIdx;

constexpr std::uint8_t kWorkspaceDomain = 0;

// The documents each workspace document reads, as a list of (reader, read)
// pairs between workspace documents.
class ReadingGraph {
 public:
  explicit ReadingGraph(const index::PublicationIndex& index)
      : index_(index), model_(index.model), documents_(model_.positions.size()) {}

  // Every pair, then the readers of each document.
  std::vector<std::vector<DocumentIdx>> readers() {
    add_reference_targets();
    add_implied_relationships();
    add_root_names();
    std::sort(pairs_.begin(), pairs_.end());
    pairs_.erase(std::unique(pairs_.begin(), pairs_.end()), pairs_.end());
    std::vector<std::vector<DocumentIdx>> out(documents_);
    for (const auto& [reader, read] : pairs_) out[read].push_back(reader);
    return out;
  }

 private:
  [[nodiscard]] bool workspace(DocumentIdx d) const noexcept {
    return d < documents_ && model_.positions[d].source_domain == kWorkspaceDomain;
  }
  [[nodiscard]] std::optional<DocumentIdx> document_of(ElementIdx e) const noexcept {
    const auto& elements = model_.tables.elements;
    if (e >= elements.size()) return std::nullopt;
    return elements[e].document;
  }
  void read(DocumentIdx reader, ElementIdx target) {
    const auto read_document = document_of(target);
    if (!read_document || *read_document == reader) return;
    if (!workspace(reader) || !workspace(*read_document)) return;
    pairs_.emplace_back(reader, *read_document);
  }
  void read_outcome(DocumentIdx reader, const resolve::ReferenceOutcome& outcome) {
    const auto& candidates = index_.resolution.candidates;
    if (outcome.tag == resolve::ReferenceOutcomeTag::Resolved) read(reader, outcome.target);
    if (outcome.tag == resolve::ReferenceOutcomeTag::Ambiguous) {
      for (std::uint32_t i = 0; i < outcome.candidate_count; ++i) {
        const std::size_t at = std::size_t{outcome.first_candidate} + i;
        if (at < candidates.size()) read(reader, candidates[at]);
      }
    }
  }

  void add_reference_targets() {
    const auto& references = model_.tables.references;
    const auto& resolution = index_.resolution;
    const auto reader_of = [&](std::size_t r) -> std::optional<DocumentIdx> {
      if (r >= references.size()) return std::nullopt;
      const auto d = document_of(references[r].element);
      if (!d || !workspace(*d)) return std::nullopt;
      return d;
    };
    for (std::size_t r = 0; r < references.size() && r < resolution.outcomes.size(); ++r) {
      if (const auto reader = reader_of(r)) read_outcome(*reader, resolution.outcomes[r]);
    }
    for (const auto& [r, segments] : resolution.feature_chains) {
      const auto reader = reader_of(r);
      if (!reader) continue;
      for (const resolve::ChainSegment& segment : segments) {
        if (segment.resolved()) read(*reader, segment.element);
      }
    }
    for (const auto& [r, outcomes] : resolution.extra_outcomes) {
      const auto reader = reader_of(r);
      if (!reader) continue;
      for (const resolve::ReferenceOutcome& outcome : outcomes) read_outcome(*reader, outcome);
    }
    for (const resolve::ReferenceEdge& edge : resolution.reference_edges) {
      if (const auto reader = document_of(edge.source)) read(*reader, edge.target);
    }
    for (const resolve::RelationEdge& edge : resolution.relation_edges) {
      if (const auto reader = document_of(edge.source)) read(*reader, edge.target);
    }
  }

  void add_implied_relationships() {
    for (const resolve::ImpliedRelationship& implied : index_.resolution.implied_relationships) {
      if (const auto reader = document_of(implied.source)) read(*reader, implied.target);
    }
  }

  // Documents declaring a root element of one name read each other; a
  // document whose reference did not resolve reads every document that
  // declares a root element named as that reference's first segment.
  void add_root_names() {
    const auto& elements = model_.tables.elements;
    std::unordered_map<std::string_view, std::vector<DocumentIdx>> roots;
    for (const lower::ElementRow& row : elements) {
      if (row.owner || row.name_state != lower::NameState::Interned || !workspace(row.document)) continue;
      const auto name = model_.texts.text(row.name);
      if (!name) continue;
      auto& list = roots[*name];
      if (list.empty() || list.back() != row.document) list.push_back(row.document);
    }
    for (auto& [name, list] : roots) {
      std::sort(list.begin(), list.end());
      list.erase(std::unique(list.begin(), list.end()), list.end());
      for (const DocumentIdx a : list) {
        for (const DocumentIdx b : list) {
          if (a != b) pairs_.emplace_back(a, b);
        }
      }
    }
    const auto& references = model_.tables.references;
    const auto& outcomes = index_.resolution.outcomes;
    for (std::size_t r = 0; r < references.size() && r < outcomes.size(); ++r) {
      if (outcomes[r].tag == resolve::ReferenceOutcomeTag::Resolved ||
          outcomes[r].tag == resolve::ReferenceOutcomeTag::Pending) {
        continue;
      }
      const auto reader = document_of(references[r].element);
      if (!reader || !workspace(*reader)) continue;
      const auto path = model_.paths.path(references[r].path);
      if (!path || path->segments.empty()) continue;
      const auto first = model_.texts.text(path->segments.front());
      if (!first) continue;
      const auto found = roots.find(*first);
      if (found == roots.end()) continue;
      for (const DocumentIdx declaring : found->second) {
        if (declaring != *reader) pairs_.emplace_back(*reader, declaring);
      }
    }
  }

  const index::PublicationIndex& index_;
  const lower::FrozenLoweredModel& model_;
  std::size_t documents_;
  std::vector<std::pair<DocumentIdx, DocumentIdx>> pairs_;
};

}  // namespace

std::vector<std::string> documents_reading(const SemanticPublication& publication,
                                           std::span<const std::string> changed) {
  const index::PublicationIndex& index = publication.index();
  const auto& positions = index.model.positions;
  std::vector<std::uint8_t> reached(positions.size(), 0);
  if (publication.incomplete()) {
    for (DocumentIdx d = 0; d < positions.size(); ++d) reached[d] = positions[d].source_domain == kWorkspaceDomain;
  } else {
    std::map<std::string_view, DocumentIdx> by_uri;
    for (DocumentIdx d = 0; d < positions.size(); ++d) by_uri.emplace(positions[d].identity, d);
    std::vector<DocumentIdx> work;
    for (const std::string& uri : changed) {
      const auto found = by_uri.find(uri);
      if (found == by_uri.end() || positions[found->second].source_domain != kWorkspaceDomain) continue;
      if (reached[found->second] == 0) {
        reached[found->second] = 1;
        work.push_back(found->second);
      }
    }
    const std::vector<std::vector<DocumentIdx>> readers = ReadingGraph(index).readers();
    while (!work.empty()) {
      const DocumentIdx d = work.back();
      work.pop_back();
      for (const DocumentIdx reader : readers[d]) {
        if (reached[reader] != 0) continue;
        reached[reader] = 1;
        work.push_back(reader);
      }
    }
  }
  std::vector<std::string> out;
  for (DocumentIdx d = 0; d < positions.size(); ++d) {
    if (reached[d] != 0) out.push_back(positions[d].identity);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace velmar::sysml_resolution::publication
