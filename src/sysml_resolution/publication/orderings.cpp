/*
 * Puts elements, element members, connector-style references and import candidates into repeatable
 * orders computed from a publication's tables. Names, document identities and ranges are looked up
 * per element, and a lookup that fails yields an empty optional, which sorts ahead of a present
 * value. The member index built from the ownership links is the sorted input that the
 * end-reference collection binary-searches, so it has to be built first. Import candidates have
 * both a pairwise comparison and a bulk sort, which use the same key order.
 */
#include "publication/orderings.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "velmar/sysml_resolution/publication/facade.hpp"
#include "publication_index/publication_index.hpp"

namespace velmar::sysml_resolution::model {

namespace {

// Sort key for one element. The name and uri are views rather than copies, so a key must not
// outlive the publication it was read from.
struct NamePosition {
  std::optional<std::string_view> name;
  std::optional<std::string_view> uri;
  std::optional<syntax::TextRange> range;
};

NamePosition name_position_of(const publication::SemanticPublication& publication, lower::ElementIdx e) {
  NamePosition out;
  const auto& model = publication.model();
  // An index past the element table gives a key with all three parts empty, which ties with other
  // such keys and sorts before the rest.
  if (e >= model.tables.elements.size()) return out;
  const lower::ElementRow& row = model.tables.elements[e];
  // The name is looked up only in the Interned state; in other states it stays empty, so the
  // element sorts ahead of named ones.
  if (row.name_state == lower::NameState::Interned) out.name = model.texts.text(row.name);
  if (row.document < model.positions.size()) out.uri = model.positions[row.document].identity;
  const auto& ranges = publication.index().documents.name_ranges;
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

// Compares name, then uri, then range. Two different elements whose three parts match are
// equivalent here, since the element index is not used as a tie-break.
bool name_position_less(const publication::SemanticPublication& publication, lower::ElementIdx a, lower::ElementIdx b) {
  const NamePosition x = name_position_of(publication, a);
  const NamePosition y = name_position_of(publication, b);
  return std::tie(x.name, x.uri, x.range) < std::tie(y.name, y.uri, y.range);
}

// Returns positions in the ownership link table, not element indices. Links of other kinds are
// dropped, so a reader may treat each link's first as an element.
std::vector<std::uint32_t> member_entries_by_owner(const lower::FrozenLoweredModel& model) {
  const auto& links = model.tables.ownership_links;
  std::vector<std::uint32_t> entries;
  for (std::uint32_t i = 0; i < links.size(); ++i) {
    if (links[i].kind == lower::end_kind::kElement) entries.push_back(i);
  }
  // Stability keeps table order within one owner: element links with owners 5, 2, 5 give entries
  // 1, 0, 2.
  std::stable_sort(entries.begin(), entries.end(),
                   [&](std::uint32_t a, std::uint32_t b) { return links[a].owner < links[b].owner; });
  return entries;
}

// Expects entries_by_owner to be sorted by owner, as member_entries_by_owner returns it; otherwise
// the search below could miss members.
std::vector<EndReference> element_end_references(const index::PublicationIndex& publication,
                                                 std::span<const std::uint32_t> entries_by_owner,
                                                 lower::ElementIdx element) {
  using K = lower::ReferenceKind;
  const auto& references = publication.model.tables.references;
  const auto& links = publication.model.tables.ownership_links;
  const auto& held = publication.elements->references_by_element;
  const auto held_by = [&](lower::ElementIdx e) {
    return e < held.row_count() ? held.row(e) : std::span<const std::uint32_t>();
  };
  std::vector<EndReference> ends;
  for (const std::uint32_t r : held_by(element)) {
    if (r >= references.size()) continue;
    const K kind = references[r].kind;
    // The element's own references count for just these two kinds, a narrower set than the one
    // accepted for members below.
    if (kind == K::ConnectorEnd || kind == K::MemberAccessOperand) {
      ends.push_back({EndReference::Variant::Direct, r, 0});
    }
  }
  std::vector<EndReference> without;
  const auto owner_of = [&](std::uint32_t entry) {
    // A bad entry throws, whereas out-of-range reference indices are skipped.
    if (entry >= links.size()) throw index::InternalError("a member entry lies outside the ownership links");
    return links[entry].owner;
  };
  const auto first = std::partition_point(entries_by_owner.begin(), entries_by_owner.end(),
                                          [&](std::uint32_t entry) { return owner_of(entry) < element; });
  for (auto it = first; it != entries_by_owner.end() && owner_of(*it) == element; ++it) {
    const lower::ElementIdx member = links[*it].first;
    // The member's first end reference in table order.
    std::optional<lower::ReferenceIdx> end;
    for (const std::uint32_t r : held_by(member)) {
      if (r >= references.size()) continue;
      switch (references[r].kind) {
        case K::ReferenceSubsetting:
        case K::ConnectorEnd:
        case K::Succession:
        case K::BindSource:
        case K::BindTarget:
        case K::MemberAccessOperand:
        case K::FlowSource:
        case K::FlowTarget:
          // Keeps the lowest index whatever order the row has: 9 then 4 leaves 4.
          if (!end || r < *end) end = r;
          break;
        default: break;
      }
    }
    if (end) {
      ends.push_back({EndReference::Variant::Member, *end, member});
    } else {
      // The 0 is a filler, not reference 0; the variant tells them apart.
      without.push_back({EndReference::Variant::MemberWithout, 0, member});
    }
  }
  // Members without an end are appended after this sort, in link order, because their filler 0
  // would otherwise move them to the front. On equal references, direct ends stay ahead of
  // members.
  std::stable_sort(ends.begin(), ends.end(),
                   [](const EndReference& a, const EndReference& b) { return a.reference < b.reference; });
  ends.insert(ends.end(), without.begin(), without.end());
  return ends;
}

// Orders by flag, then qualified name, then ordinal; a candidate whose ordinal resolves to no
// element has no name and precedes named ones with the same flag. Names are looked up only when
// the flags match, but again on every such call.
bool import_candidate_less(const publication::SemanticPublication& publication, const ImportCandidate& a,
                           const ImportCandidate& b) {
  if (a.flag != b.flag) return a.flag < b.flag;
  const auto x = candidate_name(publication, a);
  const auto y = candidate_name(publication, b);
  if (x != y) return x < y;
  return a.ordinal < b.ordinal;
}

// Looks up each name once before sorting instead of once per comparison. The key must stay in step
// with import_candidate_less, or the two would disagree on order.
void sort_import_candidates(const publication::SemanticPublication& publication,
                            std::span<ImportCandidate> candidates) {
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
  // Writing back in place is possible because keyed holds its own copies of the candidates.
  for (std::size_t i = 0; i < keyed.size(); ++i) candidates[i] = keyed[i].candidate;
}

}  // namespace velmar::sysml_resolution::model
