#include "library/given_resolution.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <unordered_map>
#include <vector>

#include "publication_index/publication_index.hpp"
#include "stratum/stratum.hpp"

namespace velmar::sysml_resolution::library {

namespace {

constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();

// The root element (by owners) of every element of `tables`; kNone where
// the owners do not lead to one (a cycle or an owner out of the table).
// Elements below `first` (rows both models share) are left at kNone; an
// owner among them ends the walk as a cycle does.
std::vector<std::uint32_t> roots_of(const lower::LoweredTables& tables, std::uint32_t first) {
  const auto n = static_cast<std::uint32_t>(tables.elements.size());
  std::vector<std::uint32_t> root(n, kNone);
  std::vector<std::uint32_t> path;
  for (std::uint32_t e = first; e < n; ++e) {
    if (root[e] != kNone) continue;
    path.clear();
    std::uint32_t at = e;
    std::uint32_t found = kNone;
    for (std::uint32_t steps = 0; steps <= n; ++steps) {
      if (root[at] != kNone) {
        found = root[at];
        break;
      }
      path.push_back(at);
      const auto& owner = tables.elements[at].owner;
      if (!owner) {
        found = at;
        break;
      }
      if (*owner >= n || *owner < first) break;
      at = *owner;
    }
    if (found == kNone) return {};
    for (const std::uint32_t p : path) root[p] = found;
  }
  return root;
}

// The unit of every element of `tables`: the member of a package that
// holds it (itself, for a member of a package), at whatever depth, or its
// root element when no package owns what holds it. A layer keeps or leaves
// out such a member whole with everything under it, so the n-th row of a
// unit in the layer is the n-th of the same unit in a build of the whole
// text.
std::vector<std::uint32_t> units_of(const lower::LoweredTables& tables, std::uint32_t first) {
  const auto n = static_cast<std::uint32_t>(tables.elements.size());
  const auto is_package = [&](std::uint32_t e) {
    const lower::ElementKind kind = tables.elements[e].kind;
    return kind == lower::ElementKind::Package || kind == lower::ElementKind::LibraryPackage;
  };
  std::vector<std::uint32_t> unit(n, kNone);
  std::vector<std::uint32_t> path;
  for (std::uint32_t e = first; e < n; ++e) {
    if (unit[e] != kNone) continue;
    path.clear();
    std::uint32_t at = e;
    std::uint32_t found = kNone;
    // The roots were found, so every chain of owners ends at one.
    while (true) {
      if (unit[at] != kNone) {
        found = unit[at];
        break;
      }
      const auto& owner = tables.elements[at].owner;
      if (!owner || is_package(*owner)) {
        found = at;
        break;
      }
      path.push_back(at);
      at = *owner;
    }
    unit[at] = found;
    for (const std::uint32_t p : path) unit[p] = found;
  }
  return unit;
}

// The rows of one unit of one table: the document it lies in (numbered by
// `built`'s documents), its root element's first byte and its own.
struct GroupKey {
  std::uint32_t document = 0;
  std::uint32_t root_offset = 0;
  std::uint32_t unit_offset = 0;
  friend bool operator==(const GroupKey&, const GroupKey&) = default;
};
struct GroupKeyHash {
  std::size_t operator()(const GroupKey& key) const noexcept {
    const std::uint64_t h = ((std::uint64_t{key.document} << 32) | key.root_offset) * 0x9E3779B97F4A7C15ull;
    return static_cast<std::size_t>(h ^ (std::uint64_t{key.unit_offset} * 0xC2B2AE3D27D4EB4Full));
  }
};

// The rows of `built` and of the layer paired, each way.
// Rows grouped by a key, handed out in their order: the n-th row asked for
// under a key is the n-th added under it (none past the last).
class RankedGroups {
 public:
  void add(const GroupKey& key, std::uint32_t row) { groups_[key].rows.push_back(row); }
  std::optional<std::uint32_t> next(const GroupKey& key) {
    const auto group = groups_.find(key);
    if (group == groups_.end() || group->second.taken >= group->second.rows.size()) return std::nullopt;
    return group->second.rows[group->second.taken++];
  }

 private:
  struct Group {
    std::vector<std::uint32_t> rows;
    std::size_t taken = 0;
  };
  std::unordered_map<GroupKey, Group, GroupKeyHash> groups_;
};

// The pairs `RankedGroups` gives one document's rows, found by walking both
// lists of rows in order (`mine`, the layer's, and `theirs`, the build's,
// each ascending): a row of the build whose key is not the next layer row's
// is passed over. Where no key passed over is one of the layer's, every
// layer row takes the n-th build row of its key, as the groups hand them
// out (no group's first rows went). None when the rows are not in the same
// order (a unit made again after the others, say): the groups pair them.
template <class MineKey, class TheirsKey>
std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> pairs_in_order(
    std::span<const std::uint32_t> mine, std::span<const std::uint32_t> theirs, const MineKey& mine_key,
    const TheirsKey& theirs_key) {
  const auto less = [](const GroupKey& a, const GroupKey& b) {
    return std::tie(a.document, a.root_offset, a.unit_offset) < std::tie(b.document, b.root_offset, b.unit_offset);
  };
  // The keys met on each side, a key's rows lying mostly one after another.
  std::vector<GroupKey> passed_over;
  std::vector<GroupKey> kept;
  const auto note = [](std::vector<GroupKey>& keys, const GroupKey& key) {
    if (keys.empty() || !(keys.back() == key)) keys.push_back(key);
  };
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
  pairs.reserve(mine.size());
  std::size_t j = 0;
  for (const std::uint32_t row : mine) {
    const std::optional<GroupKey> key = mine_key(row);
    if (!key) return std::nullopt;
    note(kept, *key);
    while (j < theirs.size()) {
      const GroupKey theirs_at = theirs_key(theirs[j]);
      if (theirs_at == *key) break;
      note(passed_over, theirs_at);
      ++j;
    }
    if (j == theirs.size()) return std::nullopt;
    pairs.emplace_back(row, theirs[j++]);
  }
  std::sort(passed_over.begin(), passed_over.end(), less);
  std::sort(kept.begin(), kept.end(), less);
  auto a = passed_over.begin();
  auto b = kept.begin();
  while (a != passed_over.end() && b != kept.end()) {
    if (less(*a, *b)) {
      ++a;
    } else if (less(*b, *a)) {
      ++b;
    } else {
      return std::nullopt;
    }
  }
  return pairs;
}

// The rows two models share: both are joined onto one library's model as a
// build on its stratum joins them (the library's details their shared
// base), so their first elements, references and documents are the
// library's own rows in both, in the same places. None for other models.
struct LeadingRows {
  std::uint32_t elements = 0;
  std::uint32_t references = 0;
  std::uint32_t documents = 0;
};

LeadingRows leading_library_rows(const lower::FrozenLoweredModel& built, const lower::FrozenLoweredModel& layer,
                                 const lower::FrozenLoweredModel* library) {
  if (library == nullptr) return {};
  const lower::LoweredTables& lt = library->tables;
  const std::size_t elements = lt.elements.size();
  if (lt.details.base() == nullptr || lt.details.base_size() != elements || elements > kNone - 1 ||
      lt.references.size() > kNone - 1) {
    return {};
  }
  const auto joined = [&](const lower::FrozenLoweredModel& model) {
    const lower::LoweredTables& t = model.tables;
    if (t.details.base() != lt.details.base() || t.details.base_size() != elements || t.elements.size() < elements ||
        t.references.size() < lt.references.size() || model.positions.size() < library->positions.size()) {
      return false;
    }
    for (std::size_t d = 0; d < library->positions.size(); ++d) {
      if (model.positions[d].identity != library->positions[d].identity) return false;
    }
    return true;
  };
  if (!joined(built) || !joined(layer)) return {};
  return LeadingRows{static_cast<std::uint32_t>(elements), static_cast<std::uint32_t>(lt.references.size()),
                     static_cast<std::uint32_t>(library->positions.size())};
}

struct RowMaps {
  std::vector<std::uint32_t> layer_elements;  ///< layer element -> built element
  std::vector<std::uint32_t> built_elements;  ///< built element -> layer element, or kNone
  std::vector<std::uint32_t> layer_references;
  std::vector<std::uint32_t> built_references;
};

// The rows of each document of a table, in row order: `rows[first[d]]` to
// `rows[first[d + 1]]` are document d's (a document past `documents` has
// none).
struct RowsByDocument {
  std::vector<std::uint32_t> first;
  std::vector<std::uint32_t> rows;

  // (The rows below `from` are left out: both models share them.)
  template <typename Row>
  static RowsByDocument of(const lower::LayeredRows<Row>& table, std::size_t documents, std::uint32_t from) {
    RowsByDocument out;
    out.first.assign(documents + 1, 0);
    for (std::uint32_t r = from; r < table.size(); ++r) {
      if (table[r].document < documents) ++out.first[table[r].document + 1];
    }
    for (std::size_t d = 0; d < documents; ++d) out.first[d + 1] += out.first[d];
    out.rows.resize(out.first[documents]);
    std::vector<std::uint32_t> at(out.first.begin(), out.first.end() - 1);
    for (std::uint32_t r = from; r < table.size(); ++r) {
      if (table[r].document < documents) out.rows[at[table[r].document]++] = r;
    }
    return out;
  }
  [[nodiscard]] std::size_t count(std::size_t d) const { return d + 1 < first.size() ? first[d + 1] - first[d] : 0; }
  [[nodiscard]] std::span<const std::uint32_t> of_document(std::size_t d) const {
    if (d + 1 >= first.size()) return {};
    return std::span<const std::uint32_t>(rows).subspan(first[d], first[d + 1] - first[d]);
  }
};

std::optional<RowMaps> pair_rows(const lower::FrozenLoweredModel& built, const lower::FrozenLoweredModel& layer,
                                 std::span<const std::uint32_t> documents, const LeadingRows& lead) {
  const lower::LoweredTables& b = built.tables;
  const lower::LoweredTables& l = layer.tables;
  RowMaps maps;
  maps.layer_elements.assign(l.elements.size(), kNone);
  maps.built_elements.assign(b.elements.size(), kNone);
  maps.layer_references.assign(l.references.size(), kNone);
  maps.built_references.assign(b.references.size(), kNone);
  // The rows both models share are themselves in both.
  for (std::uint32_t e = 0; e < lead.elements; ++e) maps.layer_elements[e] = maps.built_elements[e] = e;
  for (std::uint32_t r = 0; r < lead.references; ++r) maps.layer_references[r] = maps.built_references[r] = r;

  // A document the layer holds whole (every other document but the edited
  // one) has the same rows in both, in the same order: its n-th row in the
  // layer is its n-th in the build, found by rank without grouping its rows
  // by unit. The others' rows are paired by unit below.
  const RowsByDocument built_elements = RowsByDocument::of(b.elements, built.positions.size(), lead.elements);
  const RowsByDocument layer_elements = RowsByDocument::of(l.elements, layer.positions.size(), lead.elements);
  const RowsByDocument built_references = RowsByDocument::of(b.references, built.positions.size(), lead.references);
  const RowsByDocument layer_references = RowsByDocument::of(l.references, layer.positions.size(), lead.references);
  std::vector<std::uint8_t> whole(layer.positions.size(), 0);
  for (std::uint32_t d = 0; d < layer.positions.size(); ++d) {
    const std::uint32_t from = d < documents.size() ? documents[d] : kNone;
    whole[d] = from != kNone && layer_elements.count(d) == built_elements.count(from) &&
               layer_references.count(d) == built_references.count(from);
  }
  const auto whole_document = [&](lower::DocumentIdx d) { return d < whole.size() && whole[d] != 0; };

  const auto pair_element = [&](std::uint32_t e, std::uint32_t match) {
    const lower::ElementRow& mine = l.elements[e];
    const lower::ElementRow& theirs = b.elements[match];
    if (mine.kind != theirs.kind || mine.span != theirs.span || mine.name_state != theirs.name_state ||
        mine.owner.has_value() != theirs.owner.has_value() ||
        mine.anonymous_ordinal.has_value() != theirs.anonymous_ordinal.has_value()) {
      return false;
    }
    maps.layer_elements[e] = match;
    maps.built_elements[match] = e;
    return true;
  };
  const auto pair_reference = [&](std::uint32_t r, std::uint32_t match) {
    const lower::ReferenceRow& mine = l.references[r];
    const lower::ReferenceRow& theirs = b.references[match];
    if (mine.element >= l.elements.size() || mine.kind != theirs.kind || mine.span != theirs.span ||
        maps.layer_elements[mine.element] != theirs.element) {
      return false;
    }
    maps.layer_references[r] = match;
    maps.built_references[match] = r;
    return true;
  };

  // Elements of the documents held whole, by rank.
  for (std::uint32_t d = 0; d < layer.positions.size(); ++d) {
    if (!whole_document(d)) continue;
    const auto mine = layer_elements.of_document(d);
    const auto theirs = built_elements.of_document(documents[d]);
    for (std::size_t i = 0; i < mine.size(); ++i) {
      if (!pair_element(mine[i], theirs[i])) return std::nullopt;
    }
  }

  // The other documents' elements: the n-th row under a unit (see
  // `units_of`) of the layer is the n-th row under the same unit of the
  // build.
  const std::vector<std::uint32_t> built_roots = roots_of(b, lead.elements);
  const std::vector<std::uint32_t> layer_roots = roots_of(l, lead.elements);
  if (built_roots.size() != b.elements.size() || layer_roots.size() != l.elements.size()) return std::nullopt;
  const std::vector<std::uint32_t> built_units = units_of(b, lead.elements);
  const std::vector<std::uint32_t> layer_units = units_of(l, lead.elements);
  const auto built_key = [&](std::uint32_t e) {
    return GroupKey{b.elements[e].document, b.elements[built_roots[e]].span.offset,
                    b.elements[built_units[e]].span.offset};
  };
  const auto layer_key = [&](std::uint32_t e) -> std::optional<GroupKey> {
    const lower::DocumentIdx d = l.elements[e].document;
    if (d >= documents.size() || documents[d] == kNone) return std::nullopt;
    return GroupKey{documents[d], l.elements[layer_roots[e]].span.offset, l.elements[layer_units[e]].span.offset};
  };
  // The build's documents whose rows are grouped: those the layer holds in
  // part, and those it does not hold (a layer row there finds no group).
  std::vector<std::uint8_t> grouped(built.positions.size(), 1);
  for (std::uint32_t d = 0; d < layer.positions.size(); ++d) {
    if (whole_document(d) && documents[d] < grouped.size()) grouped[documents[d]] = 0;
  }
  const auto grouped_row = [&](lower::DocumentIdx d) { return d >= grouped.size() || grouped[d] != 0; };
  // Most often each document's rows lie in the same order in both: they
  // are paired walking them (as the groups below would pair them).
  // Grouped: the layer's documents not held whole, each with its build's.
  // (A layer document without one of the build's is left to the groups.)
  std::vector<std::uint32_t> partly;
  bool each_has_its_own = true;
  for (std::uint32_t d = 0; d < layer.positions.size(); ++d) {
    if (whole_document(d)) continue;
    each_has_its_own = each_has_its_own && d < documents.size() && documents[d] != kNone;
    partly.push_back(d);
  }
  const auto paired_in_order = [&](const RowsByDocument& mine, const RowsByDocument& theirs, const auto& mine_key,
                                   const auto& theirs_key) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> all;
    if (!each_has_its_own) return std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>>();
    for (const std::uint32_t d : partly) {
      auto pairs = pairs_in_order(mine.of_document(d), theirs.of_document(documents[d]), mine_key, theirs_key);
      if (!pairs) return std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>>();
      all.insert(all.end(), pairs->begin(), pairs->end());
    }
    return std::optional(std::move(all));
  };
#ifndef NDEBUG
  // In builds with checks, the pairs walked in order are those the groups
  // hand out.
  const auto check_as_grouped = [&](const auto& pairs, const auto& rows_of, const auto& key_of_built,
                                    const auto& key_of_layer, const auto& grouped_built, const char* what) {
    RankedGroups groups;
    for (std::uint32_t row = rows_of.first; row < rows_of.second; ++row) {
      if (grouped_built(row)) groups.add(key_of_built(row), row);
    }
    std::vector<std::pair<std::uint32_t, std::uint32_t>> expected;
    for (const auto& [mine, theirs] : pairs) {
      (void)theirs;
      const auto key = key_of_layer(mine);
      const auto found = key ? groups.next(*key) : std::nullopt;
      expected.emplace_back(mine, found ? *found : kNone);
    }
    if (expected != pairs) {
      throw index::InternalError(std::string("pair_rows: the ") + what + " paired in order are not those the groups give");
    }
  };
#endif
  if (const auto pairs = paired_in_order(layer_elements, built_elements, layer_key, built_key)) {
#ifndef NDEBUG
    check_as_grouped(
        *pairs, std::pair<std::uint32_t, std::uint32_t>(lead.elements, static_cast<std::uint32_t>(b.elements.size())),
        built_key, layer_key, [&](std::uint32_t e) { return grouped_row(b.elements[e].document); }, "elements");
#endif
    for (const auto& [e, match] : *pairs) {
      if (!pair_element(e, match)) return std::nullopt;
    }
  } else {
    RankedGroups groups;
    for (std::uint32_t e = lead.elements; e < b.elements.size(); ++e) {
      if (grouped_row(b.elements[e].document)) groups.add(built_key(e), e);
    }
    for (std::uint32_t e = lead.elements; e < l.elements.size(); ++e) {
      if (whole_document(l.elements[e].document)) continue;
      const auto key = layer_key(e);
      const auto found = key ? groups.next(*key) : std::nullopt;
      if (!found || !pair_element(e, *found)) return std::nullopt;
    }
  }
  // Owners pair as their elements do (checked once every element is
  // paired: an owner may come after its element).
  for (std::uint32_t e = lead.elements; e < l.elements.size(); ++e) {
    const auto& owner = l.elements[e].owner;
    if (owner && (*owner >= maps.layer_elements.size() ||
                  maps.layer_elements[*owner] != *b.elements[maps.layer_elements[e]].owner)) {
      return std::nullopt;
    }
  }

  // References: those of the documents held whole by rank, the others
  // grouped as the elements they belong to.
  for (std::uint32_t d = 0; d < layer.positions.size(); ++d) {
    if (!whole_document(d)) continue;
    const auto mine = layer_references.of_document(d);
    const auto theirs = built_references.of_document(documents[d]);
    for (std::size_t i = 0; i < mine.size(); ++i) {
      if (!pair_reference(mine[i], theirs[i])) return std::nullopt;
    }
  }
  // In order as the elements, where every reference lies in its element's
  // document (its group is then one document's).
  const auto in_own_document = [](const lower::LoweredTables& t, std::uint32_t from) {
    for (std::uint32_t r = from; r < t.references.size(); ++r) {
      const lower::ElementIdx e = t.references[r].element;
      if (e >= t.elements.size() || t.elements[e].document != t.references[r].document) return false;
    }
    return true;
  };
  const auto layer_reference_key = [&](std::uint32_t r) { return layer_key(l.references[r].element); };
  const auto built_reference_key = [&](std::uint32_t r) { return built_key(b.references[r].element); };
  std::optional<std::vector<std::pair<std::uint32_t, std::uint32_t>>> references_in_order;
  if (in_own_document(b, lead.references) && in_own_document(l, lead.references)) {
    references_in_order =
        paired_in_order(layer_references, built_references, layer_reference_key, built_reference_key);
  }
  if (references_in_order) {
#ifndef NDEBUG
    check_as_grouped(
        *references_in_order,
        std::pair<std::uint32_t, std::uint32_t>(lead.references, static_cast<std::uint32_t>(b.references.size())),
        built_reference_key, layer_reference_key,
        [&](std::uint32_t r) { return grouped_row(b.references[r].document); }, "references");
#endif
    for (const auto& [r, match] : *references_in_order) {
      if (!pair_reference(r, match)) return std::nullopt;
    }
  } else {
    RankedGroups groups;
    for (std::uint32_t r = lead.references; r < b.references.size(); ++r) {
      const lower::ElementIdx e = b.references[r].element;
      if (e >= b.elements.size()) return std::nullopt;
      if (grouped_row(b.references[r].document)) groups.add(built_key(e), r);
    }
    for (std::uint32_t r = lead.references; r < l.references.size(); ++r) {
      if (whole_document(l.references[r].document)) continue;
      const lower::ReferenceRow& mine = l.references[r];
      if (mine.element >= l.elements.size()) return std::nullopt;
      const auto key = layer_key(mine.element);
      const auto found = key ? groups.next(*key) : std::nullopt;
      if (!found || !pair_reference(r, *found)) return std::nullopt;
    }
  }
  // Every row of the layer found its row of the build.
  for (const std::uint32_t e : maps.layer_elements) {
    if (e == kNone) return std::nullopt;
  }
  for (const std::uint32_t r : maps.layer_references) {
    if (r == kNone) return std::nullopt;
  }
  return maps;
}

// `built`'s outcome in the layer's numbers, its candidates appended to
// `pool`; none when it leads to a row the layer leaves out.
std::optional<resolve::ReferenceOutcome> outcome_in_layer(const resolve::ReferenceOutcome& outcome,
                                                          const std::vector<lower::ElementIdx>& candidates,
                                                          const RowMaps& maps, std::vector<lower::ElementIdx>& pool) {
  switch (outcome.tag) {
    case resolve::ReferenceOutcomeTag::Resolved: {
      if (outcome.target >= maps.built_elements.size()) return std::nullopt;
      const std::uint32_t target = maps.built_elements[outcome.target];
      if (target == kNone) return std::nullopt;
      return resolve::ReferenceOutcome::resolved(target);
    }
    case resolve::ReferenceOutcomeTag::Ambiguous: {
      const std::uint64_t end = std::uint64_t{outcome.first_candidate} + outcome.candidate_count;
      if (end > candidates.size()) return std::nullopt;
      const auto first = static_cast<std::uint32_t>(pool.size());
      for (std::uint32_t c = outcome.first_candidate; c < end; ++c) {
        const lower::ElementIdx candidate = candidates[c];
        if (candidate >= maps.built_elements.size() || maps.built_elements[candidate] == kNone) return std::nullopt;
        pool.push_back(maps.built_elements[candidate]);
      }
      return resolve::ReferenceOutcome::ambiguous(first, outcome.candidate_count);
    }
    case resolve::ReferenceOutcomeTag::Unresolved:
      return resolve::ReferenceOutcome::unresolved();
    case resolve::ReferenceOutcomeTag::Pending:
      return resolve::ReferenceOutcome::pending();
    case resolve::ReferenceOutcomeTag::NotConverged:
      return resolve::ReferenceOutcome::not_converged();
  }
  return std::nullopt;
}

}  // namespace

namespace {

// The layer's documents among the build's, by URI, with the same text;
// none when one is not there or its text differs, or when the build's
// resolution is not one a seed can be taken from (incomplete, not
// converged, or the layer too large to pair).
std::optional<std::vector<std::uint32_t>> layer_documents_in(const publication::SemanticPublication& built,
                                                             const lower::FrozenLoweredModel& layer,
                                                             const SourceDigests& digests) {
  if (built.incomplete()) return std::nullopt;
  const lower::FrozenLoweredModel& model = built.model();
  const resolve::ResolutionResults& results = *built.index().resolution;
  if (results.non_converged || results.outcomes.size() != model.tables.references.size()) return std::nullopt;
  if (layer.tables.elements.size() > kNone - 1 || layer.tables.references.size() > kNone - 1) return std::nullopt;
  std::unordered_map<std::string_view, std::uint32_t> by_uri;
  for (std::uint32_t d = 0; d < model.positions.size(); ++d) by_uri.emplace(model.positions[d].identity, d);
  std::vector<std::uint32_t> documents(layer.positions.size(), kNone);
  for (std::uint32_t d = 0; d < layer.positions.size(); ++d) {
    const std::string& uri = layer.positions[d].identity;
    const auto at = by_uri.find(uri);
    const auto digest = digests.find(uri);
    if (at == by_uri.end() || digest == digests.end() || at->second >= built.parsed_documents.size()) {
      return std::nullopt;
    }
    const syntax::SharedParsedSource& parsed = built.parsed_documents[at->second];
    if (!parsed || parsed->digest() != digest->second) return std::nullopt;
    documents[d] = at->second;
  }
  return documents;
}

// `given_resolution_of`; with `keep` false only whether it gives a seed
// (a seed with none of the rows is answered): then the rows both models
// share are not read (the library's outcomes and relationships lead to
// library rows alone), and nothing is copied or sorted.
std::shared_ptr<const LibraryStratumSummary> given_resolution(const publication::SemanticPublication& built,
                                                              const lower::FrozenLoweredModel& layer,
                                                              const SourceDigests& digests,
                                                              const lower::FrozenLoweredModel* library, bool keep) {
  const auto found = layer_documents_in(built, layer, digests);
  if (!found) return nullptr;
  const lower::FrozenLoweredModel& model = built.model();
  const resolve::ResolutionResults& results = *built.index().resolution;
  const std::vector<std::uint32_t>& documents = *found;
  const LeadingRows lead = leading_library_rows(model, layer, library);
  const auto maps = pair_rows(model, layer, documents, lead);
#ifndef NDEBUG
  // In builds with checks, the rows both models share pair as every row
  // pairs when none is taken as shared.
  if (lead.elements != 0) {
    const auto whole = pair_rows(model, layer, documents, LeadingRows{});
    if (whole.has_value() != maps.has_value() ||
        (maps && (whole->layer_elements != maps->layer_elements || whole->built_elements != maps->built_elements ||
                  whole->layer_references != maps->layer_references ||
                  whole->built_references != maps->built_references))) {
      throw index::InternalError("given_resolution_of: the rows shared with the library pair otherwise one by one");
    }
  }
#endif
  if (!maps) return nullptr;

  auto seed = std::make_shared<LibraryStratumSummary>();
  seed->given = true;
  // The passes walk every row, as without a seed: no share of a library
  // range is made or read.
  seed->pass_shares = nullptr;
  seed->element_count = static_cast<std::uint32_t>(layer.tables.elements.size());
  // Only asked whether it holds: the candidates go to a pool of one
  // outcome at a time.
  std::vector<lower::ElementIdx> scratch;
  std::vector<lower::ElementIdx>& pool = keep ? seed->candidates : scratch;
  const std::uint32_t first_reference = keep ? 0 : lead.references;
  if (keep) seed->outcomes.reserve(layer.tables.references.size());
  for (std::uint32_t r = first_reference; r < layer.tables.references.size(); ++r) {
    if (!keep) scratch.clear();
    auto outcome = outcome_in_layer(results.outcomes[maps->layer_references[r]], results.candidates, *maps, pool);
    if (!outcome) return nullptr;
    if (keep) seed->outcomes.push_back(*outcome);
  }
  // The relationships of the rows left out are theirs; one of a layer row
  // that leads out of the layer is not the layer's to take.
  for (const resolve::ImpliedRelationship& relationship : results.implied_relationships) {
    if (relationship.source >= maps->built_elements.size() || relationship.target >= maps->built_elements.size()) {
      return nullptr;
    }
    if (!keep && relationship.source < lead.elements) continue;
    const std::uint32_t source = maps->built_elements[relationship.source];
    if (source == kNone) continue;
    const std::uint32_t target = maps->built_elements[relationship.target];
    if (target == kNone) return nullptr;
    if (keep) seed->implied_relationships.push_back({relationship.kind, source, target});
  }
  if (keep) resolve::normalize_implied_relationships(seed->implied_relationships);
  auto segments = std::make_shared<resolve::SegmentOutcomeMap>();
  for (const auto& [reference, outcomes] : results.extra_outcomes) {
    if (reference >= maps->built_references.size()) return nullptr;
    if (!keep && reference < lead.references) continue;
    const std::uint32_t mine = maps->built_references[reference];
    if (mine == kNone) continue;
    std::vector<resolve::ReferenceOutcome> moved;
    if (keep) moved.reserve(outcomes.size());
    for (const resolve::ReferenceOutcome& outcome : outcomes) {
      if (!keep) scratch.clear();
      auto in_layer = outcome_in_layer(outcome, results.candidates, *maps, pool);
      if (!in_layer) return nullptr;
      if (keep) moved.push_back(*in_layer);
    }
    if (keep) segments->emplace(mine, std::move(moved));
  }
  seed->given_segments = std::move(segments);
  std::vector<resolve::RenamedRedefinition> renamed;
  for (const resolve::RenamedRedefinition& row : results.inheritance.renamed) {
    const auto in_layer = [&](lower::ElementIdx e) {
      return e < maps->built_elements.size() ? maps->built_elements[e] : kNone;
    };
    const std::uint32_t member = in_layer(row.member);
    const std::uint32_t owner = in_layer(row.owner);
    const std::uint32_t feature = in_layer(row.feature);
    // The owner's and the feature's: those of a row left out are not the
    // layer's.
    if (owner == kNone || feature == kNone) continue;
    if (member == kNone) return nullptr;
    const auto text = model.texts.text(row.name);
    const auto name = text ? layer.texts.find(*text) : std::nullopt;
    if (!name) return nullptr;
    renamed.push_back({member, owner, feature, *name});
  }
  std::sort(renamed.begin(), renamed.end());
  renamed.erase(std::unique(renamed.begin(), renamed.end()), renamed.end());
  seed->given_renamed = std::move(renamed);
  return seed;
}

}  // namespace

std::shared_ptr<const LibraryStratumSummary> given_resolution_of(const publication::SemanticPublication& built,
                                                                 const lower::FrozenLoweredModel& layer,
                                                                 const SourceDigests& digests,
                                                                 const lower::FrozenLoweredModel* library) {
  return given_resolution(built, layer, digests, library, true);
}

std::shared_ptr<const resolve::GivenLaterRows> given_later_rows_of(const publication::SemanticPublication& built,
                                                                   const lower::FrozenLoweredModel& layer,
                                                                   const SourceDigests& digests,
                                                                   const lower::FrozenLoweredModel& library,
                                                                   std::uint32_t first_candidate) {
  const auto documents = layer_documents_in(built, layer, digests);
  if (!documents) return nullptr;
  const lower::FrozenLoweredModel& model = built.model();
  const resolve::ResolutionResults& results = *built.index().resolution;
  // Where both are joined onto the library's model its rows lead both and
  // are not read; otherwise (a publication built on a member layer) every
  // row is paired, and the library's must pair with themselves.
  LeadingRows lead = leading_library_rows(model, layer, &library);
  auto maps = pair_rows(model, layer, *documents, lead);
  if (!maps) return nullptr;
  if (lead.elements == 0) {
    lead.elements = static_cast<std::uint32_t>(library.tables.elements.size());
    lead.references = static_cast<std::uint32_t>(library.tables.references.size());
    if (lead.elements == 0 || lead.elements > layer.tables.elements.size() ||
        lead.references > layer.tables.references.size()) {
      return nullptr;
    }
    for (std::uint32_t e = 0; e < lead.elements; ++e) {
      if (maps->layer_elements[e] != e) return nullptr;
    }
    for (std::uint32_t r = 0; r < lead.references; ++r) {
      if (maps->layer_references[r] != r) return nullptr;
    }
  }

  auto later = std::make_shared<resolve::GivenLaterRows>();
  later->first_reference = lead.references;
  later->first_element = lead.elements;
  later->first_candidate = first_candidate;
  // The candidates are read at their places in the pool after the seed's.
  const auto offset = [&](std::optional<resolve::ReferenceOutcome> outcome) {
    if (outcome && outcome->tag == resolve::ReferenceOutcomeTag::Ambiguous) {
      outcome->first_candidate += first_candidate;
    }
    return outcome;
  };
  if (std::uint64_t{first_candidate} + results.candidates.size() > kNone) return nullptr;
  later->outcomes.reserve(layer.tables.references.size() - lead.references);
  for (std::uint32_t r = lead.references; r < layer.tables.references.size(); ++r) {
    const auto outcome =
        offset(outcome_in_layer(results.outcomes[maps->layer_references[r]], results.candidates, *maps,
                                later->candidates));
    if (!outcome) return nullptr;
    later->outcomes.push_back(*outcome);
  }
  // The relationships of the later rows the layer holds; one that leads
  // out of the layer is not the layer's to take.
  for (const resolve::ImpliedRelationship& relationship : results.implied_relationships) {
    if (relationship.source >= maps->built_elements.size() || relationship.target >= maps->built_elements.size()) {
      return nullptr;
    }
    if (relationship.source < lead.elements) continue;
    const std::uint32_t source = maps->built_elements[relationship.source];
    if (source == kNone) continue;
    const std::uint32_t target = maps->built_elements[relationship.target];
    if (target == kNone) return nullptr;
    later->implied_relationships.push_back({relationship.kind, source, target});
  }
  resolve::normalize_implied_relationships(later->implied_relationships);
  for (const auto& [reference, outcomes] : results.extra_outcomes) {
    if (reference >= maps->built_references.size()) return nullptr;
    if (reference < lead.references) continue;
    const std::uint32_t mine = maps->built_references[reference];
    if (mine == kNone) continue;
    std::vector<resolve::ReferenceOutcome> moved;
    moved.reserve(outcomes.size());
    for (const resolve::ReferenceOutcome& outcome : outcomes) {
      const auto in_layer = offset(outcome_in_layer(outcome, results.candidates, *maps, later->candidates));
      if (!in_layer) return nullptr;
      moved.push_back(*in_layer);
    }
    later->segments.emplace(mine, std::move(moved));
  }
  // A redefinition the layer leaves out that renames what a layer row
  // inherits: that row's inherited members are not the layer's.
  for (const resolve::RenamedRedefinition& row : results.inheritance.renamed) {
    const auto in_layer = [&](lower::ElementIdx e) {
      return e < maps->built_elements.size() ? maps->built_elements[e] : kNone;
    };
    if (in_layer(row.owner) != kNone && in_layer(row.feature) != kNone && in_layer(row.member) == kNone) {
      return nullptr;
    }
  }
  // The type index of the later rows is read from the publication's, its
  // rows paired as above (`index::given_type_index`).
  static_assert(kNone == resolve::GivenLaterRows::kNotHeld);
  later->type_index = &built.index().type_index.get();
  later->given_elements.assign(maps->layer_elements.begin() + lead.elements, maps->layer_elements.end());
  later->held_elements = std::move(maps->built_elements);
  later->held_references = std::move(maps->built_references);
  return later;
}

bool given_resolution_holds(const publication::SemanticPublication& built, const lower::FrozenLoweredModel& layer,
                            const SourceDigests& digests, const lower::FrozenLoweredModel* library) {
  const bool holds = given_resolution(built, layer, digests, library, false) != nullptr;
#ifndef NDEBUG
  // In builds with checks, it holds where the seed is given.
  if (holds != (given_resolution(built, layer, digests, library, true) != nullptr)) {
    throw index::InternalError("given_resolution_holds: it answers otherwise than the seed made whole");
  }
#endif
  return holds;
}

namespace {

// An outcome and the candidates it names, read through its pool.
bool same_outcome(const resolve::ReferenceOutcome& a, const std::vector<lower::ElementIdx>& a_pool,
                  const resolve::ReferenceOutcome& b, const std::vector<lower::ElementIdx>& b_pool) {
  if (a.tag != b.tag) return false;
  if (a.tag == resolve::ReferenceOutcomeTag::Resolved) return a.target == b.target;
  if (a.tag != resolve::ReferenceOutcomeTag::Ambiguous) return true;
  if (a.candidate_count != b.candidate_count) return false;
  if (std::uint64_t{a.first_candidate} + a.candidate_count > a_pool.size() ||
      std::uint64_t{b.first_candidate} + b.candidate_count > b_pool.size()) {
    return false;
  }
  return std::equal(a_pool.begin() + a.first_candidate, a_pool.begin() + a.first_candidate + a.candidate_count,
                    b_pool.begin() + b.first_candidate);
}

// Whether two tables hand every element the same members under the same
// names (each may pick other representatives for the same sets: a table
// updated along the iterations and one built once choose them apart).
bool same_inherited(const resolve::InheritanceTable& a, const resolve::InheritanceTable& b, std::size_t elements) {
  std::set<std::pair<std::uint32_t, std::uint32_t>> compared;
  for (std::uint32_t e = 0; e < elements; ++e) {
    const std::optional<lower::ElementIdx> x = a.representative(e);
    const std::optional<lower::ElementIdx> y = b.representative(e);
    if (!compared.emplace(x.value_or(kNone), y.value_or(kNone)).second) continue;
    if (!x || !y) {
      // No representative: nothing inherited.
      if ((x && !a.members.entries(*x).empty()) || (y && !b.members.entries(*y).empty())) return false;
      continue;
    }
    const resolve::ScopeEntries xs = a.members.entries(*x);
    const resolve::ScopeEntries ys = b.members.entries(*y);
    auto i = xs.begin();
    auto j = ys.begin();
    for (; i != xs.end() && j != ys.end(); ++i, ++j) {
      const resolve::ScopeEntry p = *i;
      const resolve::ScopeEntry q = *j;
      if (p.name != q.name || !std::equal(p.members.begin(), p.members.end(), q.members.begin(), q.members.end())) {
        return false;
      }
    }
    if (i != xs.end() || j != ys.end()) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> given_resolution_difference(const resolve::ResolutionResults& given,
                                                       const resolve::ResolutionResults& whole) {
  if (given.outcomes.size() != whole.outcomes.size()) return "the number of outcomes";
  const std::size_t elements = given.effective_names.size();

  for (std::size_t r = 0; r < given.outcomes.size(); ++r) {
    if (!same_outcome(given.outcomes[r], given.candidates, whole.outcomes[r], whole.candidates)) {
      return "outcome of reference " + std::to_string(r);
    }
  }
  if (given.extra_outcomes.size() != whole.extra_outcomes.size()) return "the number of segment outcomes";
  for (auto a = given.extra_outcomes.begin(), b = whole.extra_outcomes.begin(); a != given.extra_outcomes.end();
       ++a, ++b) {
    if (a->first != b->first || a->second.size() != b->second.size()) {
      return "segment outcomes of reference " + std::to_string(a->first);
    }
    for (std::size_t s = 0; s < a->second.size(); ++s) {
      if (!same_outcome(a->second[s], given.candidates, b->second[s], whole.candidates)) {
        return "segment outcomes of reference " + std::to_string(a->first);
      }
    }
  }
#define VELMAR_GIVEN_SAME(field, what) \
  if (!(given.field == whole.field)) return what;
  VELMAR_GIVEN_SAME(implied_anchors, "implied anchors")
  VELMAR_GIVEN_SAME(array_anchor, "array anchor")
  VELMAR_GIVEN_SAME(constructor_evaluations_anchor, "constructor evaluations anchor")
  VELMAR_GIVEN_SAME(effective_names, "effective names")
  VELMAR_GIVEN_SAME(implied_relationships, "implied relationships")
  VELMAR_GIVEN_SAME(endpoint_pairs, "endpoint pairs")
  VELMAR_GIVEN_SAME(feature_chains, "feature chains")
  VELMAR_GIVEN_SAME(pass_records, "pass records")
  VELMAR_GIVEN_SAME(non_converged, "convergence")
  VELMAR_GIVEN_SAME(driver_gave_up, "the driver's end")
  VELMAR_GIVEN_SAME(pass_flags, "pass flags")
  VELMAR_GIVEN_SAME(own_members, "own members")
  VELMAR_GIVEN_SAME(own_public_members, "own public members")
  VELMAR_GIVEN_SAME(imported_members, "imported members")
  VELMAR_GIVEN_SAME(imported_public_members, "imported public members")
  VELMAR_GIVEN_SAME(membership, "membership")
#undef VELMAR_GIVEN_SAME
  // The renamed redefinitions are those of the build the seed was given
  // from, and so are not compared: a build notes them over the outcomes its
  // runs have when they last note them, and two whole builds of two models
  // (the document, the layer) can note a redefinition settled late apart.
  // Of the closures kept for the builds on the layer, the type closure is
  // the given run's, whose edges may differ from a whole build's where they
  // change no inherited member (those are compared): it is not compared.
  if (!same_inherited(given.inheritance, whole.inheritance, elements)) return "inherited members";
  if ((given.closures == nullptr) != (whole.closures == nullptr)) return "the closures kept";
  if (given.closures != nullptr) {
    if (!(given.closures->conjugation == whole.closures->conjugation)) return "the conjugation closure kept";
    if (!same_inherited(given.closures->conjugation_inheritance, whole.closures->conjugation_inheritance, elements)) {
      return "the members inherited along the conjugation closure kept";
    }
  }
  return std::nullopt;
}

}  // namespace velmar::sysml_resolution::library
