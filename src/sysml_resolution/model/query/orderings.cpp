/*
 * Orders elements by name and position, and import candidates by flag, qualified name and ordinal.
 * The keys are read from the publication, and one that cannot be found stays empty, which sorts
 * before any present value. The pairwise candidate comparison and the bulk sort use the same three
 * keys in the same order, so they must be changed together.
 */
#include "velmar/sysml_resolution/model/query/orderings.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "velmar/sysml_resolution/publication/facade.hpp"

namespace velmar::sysml_resolution::model {

namespace {

struct NamePosition {
  std::optional<std::string_view> name;
  std::optional<std::string_view> uri;
  std::optional<syntax::TextRange> range;
};

NamePosition name_position_of(const publication::SemanticPublication& publication, lower::ElementIdx e) {
  NamePosition out;
  const auto& model = publication.model();
  // An element outside the table has all three keys empty, so it sorts first and ties with others
  // like it.
  if (e >= model.tables.elements.size()) return out;
  const lower::ElementRow& row = model.tables.elements[e];
  if (row.name_state == lower::NameState::Interned) out.name = model.texts.text(row.name);
  if (row.document < model.positions.size()) out.uri = model.positions[row.document].identity;
  const auto& ranges = publication.index.documents.name_ranges;
  if (e < ranges.size()) out.range = ranges[e];
  return out;
}

std::optional<std::string> candidate_name(const publication::SemanticPublication& publication,
                                          const ImportCandidate& candidate) {
  const auto e = publication::element_of_ordinal(publication, candidate.ordinal);
  if (!e) return std::nullopt;
  return publication::element_qualified_name(publication, *e);
}

}  // namespace

bool name_position_less(const publication::SemanticPublication& publication, lower::ElementIdx a, lower::ElementIdx b) {
  const NamePosition x = name_position_of(publication, a);
  const NamePosition y = name_position_of(publication, b);
  // The range decides only between equal names in the same document identity.
  return std::tie(x.name, x.uri, x.range) < std::tie(y.name, y.uri, y.range);
}

bool import_candidate_less(const publication::SemanticPublication& publication, const ImportCandidate& a,
                           const ImportCandidate& b) {
  // The flag is compared first because it needs no lookup, while each name may have to be built as
  // a string.
  if (a.flag != b.flag) return a.flag < b.flag;
  const auto x = candidate_name(publication, a);
  const auto y = candidate_name(publication, b);
  if (x != y) return x < y;
  return a.ordinal < b.ordinal;
}

void sort_import_candidates(const publication::SemanticPublication& publication,
                            std::span<ImportCandidate> candidates) {
  // Each name is built once per candidate and kept beside it, where sorting with
  // import_candidate_less would build names again at every comparison with equal flags.
  struct Keyed {
    ImportCandidate candidate;
    std::optional<std::string> name;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(candidates.size());
  for (const auto& candidate : candidates) keyed.push_back({candidate, candidate_name(publication, candidate)});
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
    return std::tie(a.candidate.flag, a.name, a.candidate.ordinal) <
           std::tie(b.candidate.flag, b.name, b.candidate.ordinal);
  });
  // The sort worked on copies, so the caller's span can be overwritten in place.
  for (std::size_t i = 0; i < keyed.size(); ++i) candidates[i] = keyed[i].candidate;
}

}  // namespace velmar::sysml_resolution::model
