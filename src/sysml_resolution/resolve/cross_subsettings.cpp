// The cross subsettings that the nested declarations of end usages imply,
// with what their pass read and gave kept from one iteration to the next.

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "resolve/pass_support.hpp"
#include "resolve/end_features.hpp"
#include "resolve/default_passes.hpp"

namespace velmar::sysml_resolution::resolve {

using pass_support::range_or_whole;

Indexed<std::vector<ImpliedRelationship>> imply_end_cross_subsettings(const lower::FrozenLoweredModel& model,
                                                                       std::span<const ReferenceOutcome> outcomes,
                                                                       std::span<const ImpliedRelationship> implied,
                                                                       const PassRange* scope, CrossPassMemo* memo) {
  const auto& t = model.tables;
  const PassRange range = range_or_whole(t, scope);
  // The end usages and their declarations read the model alone: the memo
  // keeps them over the calls.
  std::pair<std::vector<ElementIdx>, std::vector<ElementIdx>> found;
  if (memo == nullptr || !memo->end_declarations) {
    const auto declarations =
        scope != nullptr ? index::end_cross_declarations(t, *scope) : index::end_cross_declarations(t);
    for (const auto& [e, x] : declarations) {
      found.first.push_back(e);
      found.second.push_back(x);
    }
    std::sort(found.first.begin(), found.first.end());
    std::sort(found.second.begin(), found.second.end());
    if (memo != nullptr) memo->end_declarations = std::move(found);
  } else {
    ++memo->reused;
  }
  const std::vector<ElementIdx>& ends = memo != nullptr ? memo->end_declarations->first : found.first;
  const std::vector<ElementIdx>& declared = memo != nullptr ? memo->end_declarations->second : found.second;
  // (A reference table past 32-bit positions still goes to the pass, which
  // refuses it.)
  if (ends.empty() && t.references.size() <= (std::uint64_t{1} << 32)) return std::vector<ImpliedRelationship>();
  // A `crosses` chain names its crossing only through the resolved chains,
  // which the step does not know yet: the results the pass reads hold none.
  // It reads the redefinitions of the end usages that declare one and the
  // relation pairs of their declarations alone. Those elements are marked
  // once (declarations 1, end usages 2: the references and relationships
  // are many, the elements they ask for few), and their pairs gathered as
  // lists put in order, compared with the last call's before any set is
  // made.
  constexpr std::uint8_t kDeclaration = 1;
  constexpr std::uint8_t kEnd = 2;
  std::vector<std::uint8_t> marks(t.elements.size(), 0);
  for (const ElementIdx x : declared) {
    if (x < marks.size()) marks[x] |= kDeclaration;
  }
  for (const ElementIdx e : ends) {
    if (e < marks.size()) marks[e] |= kEnd;
  }
  const auto marked = [&](ElementIdx e, std::uint8_t mark) { return e < marks.size() && (marks[e] & mark) != 0; };
  std::vector<std::pair<ElementIdx, ElementIdx>> relation_pairs;
  std::vector<std::pair<ElementIdx, ElementIdx>> redefinitions;
  const std::size_t rows = std::min<std::size_t>(range.references.end, outcomes.size());
  for (std::size_t i = range.references.begin; i < rows; ++i) {
    const lower::ReferenceRow& row = t.references[i];
    const ReferenceKind kind = row.kind;
    if (kind != ReferenceKind::Subsetting && kind != ReferenceKind::Redefinition &&
        kind != ReferenceKind::ReferenceSubsetting && kind != ReferenceKind::CrossSubsetting) {
      continue;
    }
    if (row.element >= marks.size() || marks[row.element] == 0 || !outcomes[i].is_resolved()) continue;
    const std::pair pair{row.element, outcomes[i].target};
    if (marked(pair.first, kDeclaration)) relation_pairs.push_back(pair);
    if (kind == ReferenceKind::Redefinition && marked(pair.first, kEnd)) redefinitions.push_back(pair);
  }
  for (const ImpliedRelationship& r : implied) {
    if (r.kind == ReferenceKind::Redefinition && marked(r.source, kEnd)) redefinitions.emplace_back(r.source, r.target);
  }
  for (auto* pairs : {&relation_pairs, &redefinitions}) {
    std::sort(pairs->begin(), pairs->end());
    pairs->erase(std::unique(pairs->begin(), pairs->end()), pairs->end());
  }
  const auto cross = [&]() -> Indexed<std::vector<ImpliedRelationship>> {
    static const ResolutionResults kNoChains;
    return index::implied_cross_subsettings(t, kNoChains, index::PairSet(redefinitions.begin(), redefinitions.end()),
                                            index::PairSet(relation_pairs.begin(), relation_pairs.end()), scope);
  };
  // The pass reads the model, the range and the two sets alone: where the
  // sets are the last call's, so are its relationships.
  if (memo != nullptr && memo->links && memo->range == range && memo->relation_pairs == relation_pairs &&
      memo->redefinitions == redefinitions) {
    ++memo->reused;
#ifndef NDEBUG
    // In builds with checks, the pass made again gives them too.
    auto whole = cross();
    if (!whole.ok() || whole.value() != *memo->links) {
      throw index::InternalError("imply_end_cross_subsettings: the kept links differ from those of the pass");
    }
#endif
    return *memo->links;
  }
  auto links = cross();
  if (memo != nullptr) {
    memo->links.reset();
    if (links.ok()) {
      memo->range = range;
      memo->relation_pairs = std::move(relation_pairs);
      memo->redefinitions = std::move(redefinitions);
      memo->links = links.value();
    }
  }
  return links;
}

}  // namespace velmar::sysml_resolution::resolve
