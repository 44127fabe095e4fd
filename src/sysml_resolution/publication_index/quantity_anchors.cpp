/*
 * Builds the catalogue of measurement units and classifies every place where a quantity's unit is
 * written. The build resolves the library anchors, lists the elements that specialize the
 * measurement unit in a UnitContext, then gives each unit site a class from its resolved reference
 * or, without one, from its text. The sites end up sorted by element and ordinal. With a library
 * base, the context and the site rows are layered over the library's, and the library's sites are
 * classified again only when the workspace adds units of its own.
 */
#include "publication_index/quantity_anchors.hpp"

#include <algorithm>
#include <array>

#include "velmar/common/unicode_properties.hpp"
#include "velmar/common/utf8.hpp"
#include "publication_index/item_steps.hpp"
#include "core/pass_collection.hpp"
#include "publication_index/publication_index.hpp"
#include "publication_index/type_filters.hpp"
#include "resolve/anchor_lookup.hpp"

namespace velmar::sysml_resolution::index {

// Also serves as the test for being a unit: null means that neither layer lists the element. This
// context's row wins over the library's, and the pointer is good only as long as the map that
// holds it.
const std::vector<ElementIdx>* UnitContext::supertypes_of(ElementIdx unit) const {
  if (const auto it = unit_map.find(unit); it != unit_map.end()) return &it->second;
  return library != nullptr ? library->supertypes_of(unit) : nullptr;
}

// Appends to `out` without clearing it, the library's units first. The binary search needs a
// catalogue sorted by name and element, and element 0 in the key makes it land on the first row of
// the name: with rows (4,10), (7,2), (7,9), name 7 yields 2 and 9.
void UnitContext::units_named(lower::TextId name, std::vector<ElementIdx>& out) const {
  if (library != nullptr) library->units_named(name, out);
  const auto first =
      std::lower_bound(catalogue.begin(), catalogue.end(), std::pair<lower::TextId, ElementIdx>{name, 0});
  for (auto it = first; it != catalogue.end() && it->first == name; ++it) out.push_back(it->second);
}

UnitContext UnitContext::flattened() const {
  if (library == nullptr) return *this;
  // The recursion ends at a context without a library, so the copy has no library either and holds
  // the rows of all layers.
  UnitContext out = library->flattened();
  out.enabled = enabled;
  const auto known = static_cast<std::ptrdiff_t>(out.catalogue.size());
  out.catalogue.insert(out.catalogue.end(), catalogue.begin(), catalogue.end());
  // Both halves are already sorted, so a merge is enough to keep the order that units_named
  // searches by. Repeated rows then lie side by side for the removal.
  std::inplace_merge(out.catalogue.begin(), out.catalogue.begin() + known, out.catalogue.end());
  out.catalogue.erase(std::unique(out.catalogue.begin(), out.catalogue.end()), out.catalogue.end());
  // Rows of this context replace the library's for the same unit, matching the precedence in
  // supertypes_of.
  for (const auto& [unit, supertypes] : unit_map) out.unit_map[unit] = supertypes;
  return out;
}

bool operator==(const UnitContext& a, const UnitContext& b) {
  if (a.library == nullptr && b.library == nullptr) {
    return a.enabled == b.enabled && a.catalogue == b.catalogue && a.unit_map == b.unit_map;
  }
  // Compares by content, so a layered context equals a flat one with the same rows. Flattened
  // contexts have no library, which makes the nested call take the direct branch above.
  return a.flattened() == b.flattened();
}

namespace quantity_anchors_impl {

using Tag = UnitSiteClass::Tag;

UnitSiteClass of_tag(Tag tag) { return UnitSiteClass{tag, 0, {}}; }

// Here `units` holds the measurement-unit supertypes of the one unit, whereas for SeveralUnits it
// holds the candidate units themselves. Readers must look at the tag first.
UnitSiteClass single_unit(const UnitContext& context, ElementIdx unit) {
  UnitSiteClass out{Tag::SingleUnit, unit, {}};
  if (const auto* supertypes = context.supertypes_of(unit)) out.units = *supertypes;
  return out;
}

// A segment of a written unit name: a quoted name without its quotes, or a
// plain name of "_" and alphabetic or numeric characters; none otherwise.
std::optional<std::string_view> unit_segment(std::string_view piece) {
  piece = common::trim_unicode_white_space(piece);
  if (piece.empty()) return std::nullopt;
  if (piece.front() == '\'') {
    // A quoted name needs at least one character between its quotes, so '' is refused. 'm/s' in
    // quotes gives m/s, while the same text without quotes fails below at the slash.
    if (piece.size() < 3 || piece.back() != '\'') return std::nullopt;
    const std::string_view inside = piece.substr(1, piece.size() - 2);
    if (inside.find('\'') != std::string_view::npos) return std::nullopt;
    return inside;
  }
  for (std::size_t at = 0; at < piece.size();) {
    const auto decoded = common::decode_utf8_at(piece, at);
    if (decoded.code_point != U'_' && !common::is_alphanumeric_code_point(decoded.code_point)) return std::nullopt;
    at += decoded.length;
  }
  return piece;
}

// Whether the owners of `e`, nearest first, carry the names of the segments
// before the last, read backwards.
bool owners_match(const lower::FrozenLoweredModel& model, ElementIdx e,
                  std::span<const std::optional<lower::TextId>> owner_names) {
  const auto& elements = model.tables.elements;
  // For A::B::m the owner of m must be named B and the owner of that A. What owns A is not looked
  // at, so a partly qualified name matches, and with no owner names the answer is true.
  std::optional<ElementIdx> at = elements[e].owner;
  for (auto it = owner_names.rbegin(); it != owner_names.rend(); ++it) {
    if (!at || *at >= elements.size() || !*it) return false;
    const lower::ElementRow& row = elements[*at];
    if (row.name_state != lower::NameState::Interned || row.name != **it) return false;
    at = row.owner;
  }
  return true;
}

// Lists `e` in the context when one of its direct supertypes is or
// specializes the measurement unit `mu`; true when it does.
bool add_unit(UnitContext& context, const lower::FrozenLoweredModel& model, const TypeIndex& types, ElementIdx mu,
              ElementIdx e) {
  const auto& elements = model.tables.elements;
  std::vector<ElementIdx> units;
  // Keeps only the supertypes that lead to the measurement unit; the element's other supertypes
  // are left out of its row.
  for (const ElementIdx u : types.direct_supertypes.row(e)) {
    if (u == mu || holds_with_bit(types, u, mu, 0)) units.push_back(u);
  }
  if (units.empty()) return false;
  // Rows are added unsorted, under the name and the short name, so callers must sort the catalogue
  // and drop repeats before a lookup. A unit without either name is still listed in unit_map.
  if (elements[e].name_state == lower::NameState::Interned) context.catalogue.emplace_back(elements[e].name, e);
  if (e < model.tables.details.size() && model.tables.details[e].short_name) {
    context.catalogue.emplace_back(*model.tables.details[e].short_name, e);
  }
  context.unit_map[e] = std::move(units);
  return true;
}

// The `quantityUnit` references from position `first` on, by (element,
// reference number).
Indexed<ReferenceNumberMap> reference_numbers(const lower::FrozenLoweredModel& model, std::size_t first) {
  const auto& references = model.tables.references;
  // Positions are kept in 32 bits; with a longer table the loop counter would wrap around and
  // never reach the end.
  if (references.size() > UINT32_MAX) return StorageError::capacity();
  ReferenceNumberMap numbers;
  for (auto r = static_cast<std::uint32_t>(first); r < references.size(); ++r) {
    if (references[r].kind == lower::ReferenceKind::QuantityUnit) {
      // The stored value is the position in the whole reference table, even when `first` is not 0,
      // because it is later used to index the resolution outcomes.
      numbers[{references[r].element, references[r].sequence}] = r;
    }
  }
  return numbers;
}

// Brings the sites of one element together, so that a start and end position can name them all, as
// the dimension analysis expects. Sites with equal keys keep their order.
void sort_unit_sites(std::vector<UnitSiteRecord>& sites) {
  std::stable_sort(sites.begin(), sites.end(), [](const UnitSiteRecord& a, const UnitSiteRecord& b) {
    if (a.site.element != b.site.element) return a.site.element < b.site.element;
    return a.site.quantity_ordinal < b.site.quantity_ordinal;
  });
}

}  // namespace quantity_anchors_impl

std::string_view unit_site_class_name(UnitSiteClass::Tag tag) noexcept {
  // The names are picked by the tag's numeric value, so their order must follow the enum. A value
  // past the end reads "Unknown".
  static constexpr std::array<std::string_view, 6> names{"SingleUnit",   "NoMatch",       "ReferenceUnresolved",
                                                         "SeveralUnits", "NotApplicable", "UnitLookupOff"};
  const auto i = static_cast<std::size_t>(tag);
  return i < names.size() ? names[i] : std::string_view("Unknown");
}

Indexed<UnitContext> build_unit_context(const lower::FrozenLoweredModel& model, const TypeIndex& types,
                                        std::optional<ElementIdx> measurement_unit) {
  UnitContext context;
  // Without a measurement unit the context stays disabled, and both classifiers then answer
  // UnitLookupOff for every site.
  if (!measurement_unit) return context;
  context.enabled = true;
  const auto& elements = model.tables.elements;
  if (elements.size() > UINT32_MAX) return StorageError::capacity();
  for (ElementIdx e = 0; e < elements.size(); ++e) {
    if (e >= types.direct_supertypes.row_count()) break;
    quantity_anchors_impl::add_unit(context, model, types, *measurement_unit, e);
  }
  // Sorting is what allows units_named to use a binary search. An element whose name and short
  // name are the same gives two equal rows, of which one is kept.
  std::stable_sort(context.catalogue.begin(), context.catalogue.end());
  context.catalogue.erase(std::unique(context.catalogue.begin(), context.catalogue.end()), context.catalogue.end());
  context.catalogue.shrink_to_fit();
  return context;
}

// Classifies a site whose unit is a reference, from the outcome of its resolution. The checks run
// from the most specific answer to the least, with no fallback to the written text.
UnitSiteClass classify_site_by_outcome(const UnitContext& context, const resolve::ResolutionResults& resolution,
                                       const model::LibraryAnchors& anchors, const TypeIndex& types,
                                       const std::optional<resolve::ReferenceOutcome>& outcome) {
  using namespace quantity_anchors_impl;
  if (!context.enabled) return of_tag(Tag::UnitLookupOff);
  if (!outcome) return of_tag(Tag::NotApplicable);
  switch (outcome->tag) {
    case resolve::ReferenceOutcomeTag::Resolved: {
      const ElementIdx c = outcome->target;
      // A listed unit is accepted first. Only then is the target tested against the tensor
      // measurement reference, which makes the site not applicable instead of a failed match.
      if (context.supertypes_of(c) != nullptr) return single_unit(context, c);
      const auto t = anchors.tensor_measurement_reference;
      if (t && (c == *t || holds_with_bit(types, c, *t, 0))) return of_tag(Tag::NotApplicable);
      return of_tag(Tag::NoMatch);
    }
    case resolve::ReferenceOutcomeTag::Unresolved:
      return of_tag(Tag::ReferenceUnresolved);
    case resolve::ReferenceOutcomeTag::Ambiguous: {
      const std::span<const ElementIdx> candidates = candidate_run(*outcome, resolution.candidates);
      // With no candidates recorded the class is SeveralUnits with an empty list, which the
      // dimension analysis treats as undetermined.
      if (candidates.empty()) return of_tag(Tag::SeveralUnits);
      const bool all_units = context.has_units() &&
                             std::all_of(candidates.begin(), candidates.end(),
                                         [&](ElementIdx c) { return context.supertypes_of(c) != nullptr; });
      // One candidate that is no unit is enough to call the reference unresolved; the list is
      // passed on only if all of them are units.
      if (!all_units) return of_tag(Tag::ReferenceUnresolved);
      return UnitSiteClass{Tag::SeveralUnits, 0, std::vector<ElementIdx>(candidates.begin(), candidates.end())};
    }
    default:
      return of_tag(Tag::NotApplicable);
  }
}

// Classifies a site from its written text: splits it at "::", looks up the last segment among the
// units and checks the segments before it against the owners. For SI::'m/s' it looks for units
// named m/s whose owner is named SI.
UnitSiteClass classify_site_by_text(const UnitContext& context, const lower::FrozenLoweredModel& model,
                                    lower::TextId text_id) {
  using namespace quantity_anchors_impl;
  if (!context.enabled) return of_tag(Tag::UnitLookupOff);
  const auto raw = model.texts.text(text_id);
  // Checked before the split, since unit_segment decodes the text character by character.
  if (!raw || !common::is_valid_utf8(*raw)) return of_tag(Tag::NotApplicable);
  const std::string_view text = common::trim_unicode_white_space(*raw);
  if (text.empty()) return of_tag(Tag::NotApplicable);
  std::vector<std::string_view> segments;
  for (std::size_t at = 0;;) {
    const std::size_t next = text.find("::", at);
    const auto segment = unit_segment(text.substr(at, next == std::string_view::npos ? text.npos : next - at));
    // One segment that is no name rejects the whole text, including the empty piece before a
    // leading "::" or after a trailing one.
    if (!segment) return of_tag(Tag::NotApplicable);
    segments.push_back(*segment);
    if (next == std::string_view::npos) break;
    at = next + 2;
  }
  // Equal texts have equal ids: the last segment's id finds its run of the
  // catalogue; a segment that is no interned name matches no element.
  const auto last = model.texts.find(segments.back());
  if (!last) return of_tag(Tag::NoMatch);
  std::vector<std::optional<lower::TextId>> owner_names;
  // A segment that is no interned name is kept as an empty entry, which makes owners_match refuse
  // the unit instead of skipping that level.
  for (std::size_t i = 0; i + 1 < segments.size(); ++i) owner_names.push_back(model.texts.find(segments[i]));
  std::vector<ElementIdx> named;
  context.units_named(*last, named);
  std::vector<ElementIdx> matches;
  for (const ElementIdx unit : named) {
    if (unit < model.tables.elements.size() && owners_match(model, unit, owner_names)) matches.push_back(unit);
  }
  // The library's matches come before the workspace's, so sorting gives the candidate list an
  // order that does not depend on the layers.
  std::sort(matches.begin(), matches.end());
  matches.erase(std::unique(matches.begin(), matches.end()), matches.end());
  if (matches.empty()) return of_tag(Tag::NoMatch);
  if (matches.size() == 1) return single_unit(context, matches.front());
  return UnitSiteClass{Tag::SeveralUnits, 0, std::move(matches)};
}

std::vector<UnitSiteRecord> classify_unit_sites(lower::LayeredView<lower::QuantityUnit> sites,
                                                const UnitContext& context, const ReferenceNumberMap& numbers,
                                                const resolve::ResolutionResults& resolution,
                                                const model::LibraryAnchors& anchors, const TypeIndex& types,
                                                const lower::FrozenLoweredModel& model, bool parallel) {
  // Sized up front so that the jobs can write their own slots without moving the vector. No two
  // chunks share an index, and the result keeps the order of the sites however the jobs run.
  std::vector<UnitSiteRecord> out(sites.size());
  constexpr std::size_t kChunk = 256;
  // Rounds up so that a last, partly filled chunk is counted: 600 sites make 3 chunks, the third
  // covering 512 to 599.
  const std::size_t chunks = (sites.size() + kChunk - 1) / kChunk;
  const auto classify_chunk = [&](std::size_t chunk) {
    const std::size_t end = std::min(sites.size(), (chunk + 1) * kChunk);
    for (std::size_t i = chunk * kChunk; i < end; ++i) {
      const lower::QuantityUnit& site = sites[i];
      out[i].site = site;
      std::optional<ReferenceNumberMap::const_iterator> entry;
      // The reference route needs both a single name and an entry under the element and ordinal;
      // any other site is classified by its text.
      if (site.single_name != 0 && !numbers.empty()) {
        const auto it = numbers.find({site.element, site.unit_reference_ordinal});
        if (it != numbers.end()) entry = it;
      }
      if (entry) {
        const std::uint32_t key = (*entry)->second;
        std::optional<resolve::ReferenceOutcome> outcome;
        // A position beyond the outcomes leaves the outcome empty, which gives NotApplicable
        // rather than a second try by text.
        if (key < resolution.outcomes.size()) outcome = resolution.outcomes[key];
        out[i].site_class = classify_site_by_outcome(context, resolution, anchors, types, outcome);
      } else {
        out[i].site_class = classify_site_by_text(context, model, site.unit_text);
      }
    }
    return true;
  };
  (void)run_pass_jobs(chunks, parallel, classify_chunk);
  return out;
}

Indexed<QuantityAnchors> build_quantity_anchors(const lower::FrozenLoweredModel& model,
                                                const resolve::ResolutionResults& resolution, const TypeIndex& types,
                                                bool parallel) {
  QuantityAnchors out;
  std::optional<resolve::QualifiedNameIndex> scratch;
  out.anchors = model::resolve_library_anchors(
      resolve::name_map_or_build(resolution.implied_anchors.names, model, scratch), model);
  // The context depends on the anchors found above and must be ready before the sites are
  // classified. An error from it or from the reference numbers ends the build.
  auto context = build_unit_context(model, types, out.anchors.measurement_unit);
  if (!context.ok()) return context.error();
  auto numbers = quantity_anchors_impl::reference_numbers(model, 0);
  if (!numbers.ok()) return numbers.error();
  std::vector<UnitSiteRecord> sites = classify_unit_sites(model.tables.quantity_units, context.value(),
                                                          numbers.value(), resolution, out.anchors, types, model, parallel);
  quantity_anchors_impl::sort_unit_sites(sites);
  sites.shrink_to_fit();
  out.unit_sites = std::move(sites);
  // Moved out last, because the classification above still reads the context.
  out.units = std::move(context).value();
  return out;
}

Indexed<QuantityAnchors> build_quantity_anchors(const lower::FrozenLoweredModel& model,
                                                const resolve::ResolutionResults& resolution, const TypeIndex& types,
                                                bool parallel, const LibraryBase& library) {
  if (!library) return build_quantity_anchors(model, resolution, types, parallel);
  namespace impl = quantity_anchors_impl;
  const PublicationIndex& base = *library.index;
  const auto& elements = model.tables.elements;
  if (elements.size() > UINT32_MAX) return StorageError::capacity();
  QuantityAnchors out;
  std::optional<resolve::QualifiedNameIndex> scratch;
  out.anchors = model::resolve_library_anchors(
      resolve::name_map_or_build(resolution.implied_anchors.names, model, scratch), model);
  // The library's units, with the units the workspace adds. The anchors are
  // the library's (no workspace root can take a library root's name), so
  // the library's context stands for its elements.
  if (out.anchors.measurement_unit != base.type_tables.anchors.measurement_unit) {
    throw InternalError("quantity anchors: the measurement unit is not the library's");
  }
  // The library's context is read in place (it holds a unit map of
  // thousands of vectors, once copied per build); the workspace's units are
  // this context's own rows.
  out.units.enabled = base.unit_context->enabled;
  // Shares ownership of the whole library index while pointing at its context, so the index lives
  // as long as any context layered on it.
  out.units.library = std::shared_ptr<const UnitContext>(library.index, &base.unit_context.get());
  bool workspace_units = false;
  // The context is enabled only where a measurement unit was found, and the check above makes both
  // builds agree on it, so the anchor can be dereferenced in the loop.
  if (out.units.enabled) {
    for (ElementIdx e = library.elements; e < elements.size() && e < types.direct_supertypes.row_count(); ++e) {
      // The loop starts after the library's elements, whose units are reached through the library
      // layer. The compound assignment calls add_unit for each element, even after a unit was
      // found.
      workspace_units |= impl::add_unit(out.units, model, types, *out.anchors.measurement_unit, e);
    }
    if (workspace_units) {
      std::sort(out.units.catalogue.begin(), out.units.catalogue.end());
      out.units.catalogue.erase(std::unique(out.units.catalogue.begin(), out.units.catalogue.end()),
                                out.units.catalogue.end());
    }
  }
  const lower::LayeredView<lower::QuantityUnit> sites = model.tables.quantity_units;
  const std::size_t library_sites = base.model.tables.quantity_units.size();
  // The library's sites must form the first rows of the combined table; fewer rows than the
  // library has means that the two do not belong together.
  if (library_sites > sites.size()) return StorageError::invalid();
  if (workspace_units) {
    // A site of the library classified by its text may name a workspace
    // unit: every site is classified again.
    auto numbers = impl::reference_numbers(model, 0);
    if (!numbers.ok()) return numbers.error();
    // A library text that was NoMatch can now name a workspace unit, and one that was SingleUnit
    // can become SeveralUnits. Since library sites are included, the reference numbers are built
    // from position 0.
    std::vector<UnitSiteRecord> all =
        classify_unit_sites(sites, out.units, numbers.value(), resolution, out.anchors, types, model, parallel);
    impl::sort_unit_sites(all);
    all.shrink_to_fit();
    out.unit_sites = std::move(all);
    return out;
  }
  for (std::size_t i = library_sites; i < sites.size(); ++i) {
    // The added rows are later appended without a merge, so a site on a library element would
    // break the order by element.
    if (sites[i].element < library.elements) throw InternalError("quantity anchors: a workspace site of a library element");
  }
  // Only workspace sites are classified here, so the library's references can be left out of the
  // map.
  auto numbers = impl::reference_numbers(model, library.references);
  if (!numbers.ok()) return numbers.error();
  std::vector<UnitSiteRecord> added = classify_unit_sites(sites.subspan(library_sites), out.units, numbers.value(),
                                                          resolution, out.anchors, types, model, parallel);
  impl::sort_unit_sites(added);
  // The library's sites stand (sorted by element, and every added site's
  // element is a later one): read in place, the added ones after them.
  out.unit_sites = lower::LayeredRows<UnitSiteRecord>::over(base.type_tables.unit_sites);
  out.unit_sites.append(std::move(added));
  return out;
}

}  // namespace velmar::sysml_resolution::index
