/*
 * Finds standard-library elements by qualified name, in two steps: the last segment selects
 * candidates by name id, then each candidate's owner chain is matched against the segments before
 * it. The candidates come either from a prebuilt table of elements per name or from a scan of the
 * element table. Both sources feed the same matcher in ascending element order, so they give the
 * same answer for the same model.
 */
#include "resolve/anchor_lookup.hpp"

#include <algorithm>

#include "lower/model.hpp"
#include "resolve/paths.hpp"

namespace velmar::sysml_resolution::resolve {
namespace {

// The caller must pass an element inside the table. A document index past the positions counts as
// not standard library, not as an error.
bool is_standard_library_element(const lower::FrozenLoweredModel& model, lower::ElementIdx e) {
  const auto document = model.tables.elements[e].document;
  return document < model.positions.size() && model.positions[document].source_domain == kStandardLibrarySource;
}

AnchorLookup lookup_answer(std::vector<lower::ElementIdx> found) {
  AnchorLookup answer;
  if (found.empty()) return answer;
  if (found.size() == 1) {
    answer.tag = AnchorLookup::Tag::Found;
    answer.element = found.front();
    return answer;
  }
  answer.tag = AnchorLookup::Tag::Ambiguous;
  found.shrink_to_fit();
  answer.candidates = std::move(found);
  return answer;
}

// Candidates come in ascending order, so the matches need no sort.
template <class Candidates>
AnchorLookup match_candidates(const lower::FrozenLoweredModel& model, Candidates&& candidates,
                              std::span<const std::string_view> path) {
  std::vector<lower::ElementIdx> found;
  candidates([&](lower::ElementIdx e) {
    // The simple name already matched, so just the owner chain is left to compare: for
    // Base::Anything the owner of each Anything is tested against the path Base.
    if (model::qualified_name_matches_path(model, model.tables.elements[e].owner, path)) found.push_back(e);
  });
  return lookup_answer(std::move(found));
}

}  // namespace

// Scanning resumes two characters past each separator, which is at most the text's end, so the
// last substr stays in range. "A::" gives "A" and "", and an empty text gives one empty segment.
std::vector<std::string_view> split_qualified_name(std::string_view text) {
  std::vector<std::string_view> segments;
  for (std::size_t at = 0;;) {
    const std::size_t separator = text.find("::", at);
    if (separator == std::string_view::npos) {
      segments.push_back(text.substr(at));
      return segments;
    }
    segments.push_back(text.substr(at, separator - at));
    at = separator + 2;
  }
}

// A counting sort by name id. Counts 2, 0, 1 give the rows [0,2), [2,2), [2,3) and three values.
QualifiedNameIndex::QualifiedNameIndex(const lower::FrozenLoweredModel& model) {
  const auto& elements = model.tables.elements;
  const std::uint32_t names = model.texts.size();
  std::vector<std::uint32_t> counts(names, 0);
  // Both passes must use this same test: an element written but not counted would spill into the
  // next name's row.
  const auto named = [&](lower::ElementIdx e) {
    return elements[e].name_state == lower::NameState::Interned && elements[e].name < names &&
           is_standard_library_element(model, e);
  };
  for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
    if (named(e)) ++counts[elements[e].name];
  }
  auto by_name = std::make_shared<index::RangeTable<lower::ElementIdx>>();
  by_name->rows.resize(names);
  std::uint32_t sum = 0;
  for (std::uint32_t id = 0; id < names; ++id) {
    by_name->rows[id] = {sum, sum + counts[id]};
    sum += counts[id];
  }
  by_name->values.resize(sum);
  // The counts are reused as write cursors, each starting at its row's start.
  for (std::uint32_t id = 0; id < names; ++id) counts[id] = by_name->rows[id].start;
  for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
    // Elements are visited in ascending order, so each row ascends, which the lookups rely on
    // instead of sorting.
    if (named(e)) by_name->values[counts[elements[e].name]++] = e;
  }
  by_name_ = std::move(by_name);
}

std::span<const lower::ElementIdx> QualifiedNameIndex::elements_named(std::uint32_t name) const noexcept {
  if (by_name_ == nullptr) return {};
  return by_name_->row(name);
}

bool QualifiedNameIndex::same_names(const QualifiedNameIndex& other) const noexcept {
  if (by_name_ == other.by_name_) return true;
  if (built() != other.built()) return false;
  // The longer table sets the range, so an element named by an id past the shorter one still makes
  // the maps differ.
  const std::size_t rows = std::max(by_name_ ? by_name_->rows.size() : 0, other.by_name_ ? other.by_name_->rows.size() : 0);
  for (std::size_t id = 0; id < rows; ++id) {
    const auto a = elements_named(static_cast<std::uint32_t>(id));
    const auto b = other.elements_named(static_cast<std::uint32_t>(id));
    if (!std::equal(a.begin(), a.end(), b.begin(), b.end())) return false;
  }
  return true;
}

AnchorLookup QualifiedNameIndex::find_path(const lower::FrozenLoweredModel& model,
                                           std::span<const std::string_view> segments) const {
  if (segments.empty()) return {};
  const auto id = model.texts.find(segments.back());
  if (!id) return {};
  return match_candidates(
      model,
      [&](auto&& take) {
        for (const lower::ElementIdx e : elements_named(*id)) {
          // The map may have been built from another model than the one passed, and the matcher
          // indexes the element table unchecked.
          if (e < model.tables.elements.size()) take(e);
        }
      },
      segments.first(segments.size() - 1));
}

AnchorLookup QualifiedNameIndex::find(const lower::FrozenLoweredModel& model, std::string_view qualified_name) const {
  const auto segments = split_qualified_name(qualified_name);
  return find_path(model, segments);
}

// The result refers to kept or to scratch, so both must outlive its use. A filled scratch is
// returned without comparing it to the model, so use one scratch per model.
const QualifiedNameIndex& name_map_or_build(const QualifiedNameIndex& kept, const lower::FrozenLoweredModel& model,
                                            std::optional<QualifiedNameIndex>& scratch) {
  if (kept.built()) return kept;
  if (!scratch) scratch.emplace(model);
  return *scratch;
}

AnchorLookup find_library_element_by_path(const lower::FrozenLoweredModel& model,
                                          std::span<const std::string_view> segments) {
  if (segments.empty()) return {};
  // A name missing from the text pool ends the lookup before the scan over the elements.
  const auto id = model.texts.find(segments.back());
  if (!id) return {};
  const auto& elements = model.tables.elements;
  return match_candidates(
      model,
      [&](auto&& take) {
        for (lower::ElementIdx e = 0; e < elements.size(); ++e) {
          if (elements[e].name_state == lower::NameState::Interned && elements[e].name == *id &&
              is_standard_library_element(model, e)) {
            take(e);
          }
        }
      },
      segments.first(segments.size() - 1));
}

AnchorLookup find_element_by_qualified_name(const lower::FrozenLoweredModel& model, std::string_view qualified_name) {
  const auto segments = split_qualified_name(qualified_name);
  return find_library_element_by_path(model, segments);
}

}  // namespace velmar::sysml_resolution::resolve
