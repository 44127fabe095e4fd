#include "publication_index/type_tables.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <span>
#include <unordered_map>

#include "publication_index/publication_index.hpp"

namespace velmar::sysml_resolution::resolve {

namespace type_tables_impl {

constexpr std::uint64_t kMaxPosition = std::numeric_limits<std::uint32_t>::max();

// Whether `x`'s supertype row holds `a` with flag bit `bit`.
bool supertype_has(const index::TypeIndex& types, ElementIdx x, ElementIdx a, unsigned bit) {
  return index::range_row_contains(types.supertype_closure, x, a, static_cast<std::uint8_t>(bit));
}

// Per element of `n`, 1 when it is `target` or its supertype row holds
// `target` with flag bit `bit`: `target` and every element a path of edges
// carrying the bit leads to it from (what the closure's rows record), found
// by one walk up from `target` along the subtype edges that carry the bit,
// not by a search of every element's row.
std::vector<std::uint8_t> reaching(const index::TypeIndex& types, ElementIdx target, unsigned bit, std::size_t n) {
  std::vector<std::uint8_t> marks(n, 0);
  if (target >= n) return marks;
  const auto flag = static_cast<std::uint8_t>(1u << bit);
  std::vector<ElementIdx> queue{target};
  marks[target] = 1;
  for (std::size_t at = 0; at < queue.size(); ++at) {
    for (const index::TypeEdge& edge : types.subtype_edges.row(queue[at])) {
      if ((edge.flags & flag) == 0 || edge.target >= n || marks[edge.target] != 0) continue;
      marks[edge.target] = 1;
      queue.push_back(edge.target);
    }
  }
#ifndef NDEBUG
  // In builds with checks, the marks are what the rows give.
  for (ElementIdx x = 0; x < n; ++x) {
    if ((marks[x] != 0) != (x == target || supertype_has(types, x, target, bit))) {
      throw index::InternalError("type tables: the walk up from a type is not what the closure's rows give");
    }
  }
#endif
  return marks;
}

// The grouped ranges of `count` elements over records sorted by element.
template <class Records, class ElementOf>
index::Indexed<std::vector<index::RangeRow>> element_ranges(std::size_t count, const Records& records,
                                                           ElementOf element_of) {
  std::vector<index::RangeRow> ranges;
  ranges.reserve(count);
  std::size_t p = 0;
  for (std::size_t e = 0; e < count; ++e) {
    const std::size_t start = p;
    while (p < records.size() && element_of(records[p]) == e) ++p;
    if (p > kMaxPosition) return index::StorageError::capacity();
    ranges.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(p)});
  }
  if (p != records.size()) return index::StorageError::invalid();
  return ranges;
}

// Evaluation records by element, then key (ties in the order given), for
// `n` elements. The records come in their value evaluation's order: by
// element but for a few short runs out of place. A few sorted runs are
// merged each into the part before it from where it starts to order (the
// part after that is untouched); more are placed by element in one counting
// pass, and an element with several records whose keys are out of order
// sorts its own.
void sort_evaluations(std::vector<TypeIndexEvaluation>& evaluations, std::size_t n) {
  const auto by_element = [](const TypeIndexEvaluation& a, const TypeIndexEvaluation& b) {
    return a.element != b.element ? a.element < b.element : a.key < b.key;
  };
  constexpr std::size_t kMergedRuns = 32;
  std::vector<std::size_t> run_starts;
  for (std::size_t i = 1; i < evaluations.size() && run_starts.size() <= kMergedRuns; ++i) {
    if (by_element(evaluations[i], evaluations[i - 1])) run_starts.push_back(i);
  }
  if (run_starts.empty()) return;
  if (run_starts.size() <= kMergedRuns) {
    run_starts.push_back(evaluations.size());
    const auto begin = evaluations.begin();
    for (std::size_t r = 0; r + 1 < run_starts.size(); ++r) {
      const auto middle = begin + static_cast<std::ptrdiff_t>(run_starts[r]);
      const auto end = begin + static_cast<std::ptrdiff_t>(run_starts[r + 1]);
      std::inplace_merge(std::upper_bound(begin, middle, *middle, by_element), middle, end, by_element);
    }
    return;
  }
  if (evaluations.size() > kMaxPosition ||
      std::any_of(evaluations.begin(), evaluations.end(), [&](const TypeIndexEvaluation& r) { return r.element >= n; })) {
    // Out of range: sorted whole, for the ranges below to reject.
    std::stable_sort(evaluations.begin(), evaluations.end(), by_element);
    return;
  }
  std::vector<std::uint32_t> starts(n + 1, 0);
  for (const TypeIndexEvaluation& record : evaluations) ++starts[record.element + 1];
  for (std::size_t e = 0; e < n; ++e) starts[e + 1] += starts[e];
  std::vector<TypeIndexEvaluation> placed(evaluations.size());
  {
    std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
    for (const TypeIndexEvaluation& record : evaluations) placed[next[record.element]++] = record;
  }
  for (std::size_t e = 0; e < n; ++e) {
    const auto first = placed.begin() + starts[e];
    const auto last = placed.begin() + starts[e + 1];
    if (last - first > 1) std::stable_sort(first, last, by_element);
  }
  evaluations = std::move(placed);
}

// The unit types an element admits whose quantity value typings are
// `typed` (not empty), given the map from quantity value type to its
// measurement-reference feature.
UnitTypeEntry unit_types_over(const index::TypeIndex& types, const std::map<ElementIdx, ElementIdx>& references,
                              std::span<const ElementIdx> typed) {
  std::vector<std::pair<ElementIdx, ElementIdx>> pairs;
  const auto add = [&](ElementIdx type) {
    if (const auto it = references.find(type); it != references.end()) pairs.emplace_back(type, it->second);
  };
  for (const ElementIdx t : typed) {
    add(t);
    for (const index::TypeEdge& edge : types.supertype_closure.row(t)) add(edge.target);
  }
  // The most specific pairs: a type some other listed type specializes
  // gives way to it.
  std::vector<ElementIdx> units;
  for (const auto& [a, x] : pairs) {
    const bool general = std::any_of(pairs.begin(), pairs.end(), [&, a = a](const auto& other) {
      return other.first != a && supertype_has(types, other.first, a, 0);
    });
    if (general) continue;
    for (const index::TypeEntry& unit : types.typings.row(x)) units.push_back(unit.type);
  }
  std::sort(units.begin(), units.end());
  units.erase(std::unique(units.begin(), units.end()), units.end());
  if (units.empty()) return {UnitTypeEntry::Tag::NoUnitTypes, {}};
  return {UnitTypeEntry::Tag::UnitTypes, std::move(units)};
}

// The unit types of the elements of one table, given the map from quantity
// value type to its measurement-reference feature. They depend on the set
// of an element's quantity value typings alone: an element typed by one
// such type (most of them) reads the entry made for the first element that
// type typed.
class UnitTypesOf {
 public:
  // With `quantity_types`, the marks of `reaching(types, quantity_value, 0,
  // ...)`, which decide for the types they cover.
  UnitTypesOf(const index::TypeIndex& types, const std::map<ElementIdx, ElementIdx>& references,
              ElementIdx quantity_value, const std::vector<std::uint8_t>* quantity_types = nullptr)
      : types_(types), references_(references), quantity_value_(quantity_value), quantity_types_(quantity_types) {}

  UnitTypeEntry operator()(ElementIdx e) {
    const auto row = types_.typings.row(e);
    if (row.empty()) return {};
    typed_.clear();
    for (const index::TypeEntry& typing : row) {
      if (quantity_type(typing.type)) typed_.push_back(typing.type);
    }
    if (typed_.empty()) return {};
    if (std::all_of(typed_.begin(), typed_.end(), [&](ElementIdx t) { return t == typed_.front(); })) {
      const auto [it, inserted] = by_type_.try_emplace(typed_.front());
      if (inserted) it->second = unit_types_over(types_, references_, std::span<const ElementIdx>(typed_).first(1));
      return it->second;
    }
    return unit_types_over(types_, references_, typed_);
  }

 private:
  bool quantity_type(ElementIdx t) const {
    if (t == quantity_value_) return true;
    if (quantity_types_ != nullptr) return t < quantity_types_->size() && (*quantity_types_)[t] != 0;
    return supertype_has(types_, t, quantity_value_, 0);
  }

  const index::TypeIndex& types_;
  const std::map<ElementIdx, ElementIdx>& references_;
  ElementIdx quantity_value_;
  const std::vector<std::uint8_t>* quantity_types_;
  std::vector<ElementIdx> typed_;
  std::unordered_map<ElementIdx, UnitTypeEntry> by_type_;
};

// Adds the measurement-reference features among elements `first` .. n - 1
// under the type each is featured by (a later feature replaces an earlier
// one of the same type); true when one of them keys a type below `first`.
// With `whole`, over every element (`first` 0): the features are found by
// one walk up from the reference (`reaching`).
bool measurement_references_from(const lower::FrozenLoweredModel& model, const index::TypeIndex& types,
                                 const model::LibraryAnchors& anchors, ElementIdx first,
                                 std::map<ElementIdx, ElementIdx>& references, bool whole = false) {
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  bool earlier = false;
  const auto reference = anchors.tensor_quantity_reference;
  if (!reference) return false;
  const std::vector<std::uint8_t> subsetting = whole ? reaching(types, *reference, 2, n) : std::vector<std::uint8_t>();
  for (ElementIdx x = first; x < n; ++x) {
    if (whole ? subsetting[x] == 0 : x != *reference && !supertype_has(types, x, *reference, 2)) continue;
    // The one type featuring x; an owned feature without featuring rows
    // is featured by its owner.
    const auto featuring = types.featuring_types.row(x);
    std::optional<ElementIdx> key;
    if (featuring.size() == 1) {
      key = featuring.front().type;
    } else if (featuring.empty() && t.elements[x].owner && *t.elements[x].owner < n) {
      key = *t.elements[x].owner;
    }
    if (!key) continue;
    references[*key] = x;
    earlier |= *key < first;
  }
  return earlier;
}

// The references first .. end - 1 whose target resolved.
std::size_t resolved_count(const ResolutionResults& resolution, std::size_t first, std::size_t end) {
  std::size_t count = 0;
  for (std::size_t r = first; r < end && r < resolution.outcomes.size(); ++r) {
    count += resolution.outcomes[r].is_resolved() ? 1 : 0;
  }
  return count;
}

}  // namespace type_tables_impl

index::Indexed<PublicationTypeIndex> build_publication_type_index(const lower::FrozenLoweredModel& model,
                                                                  const ResolutionResults& resolution,
                                                                  const index::TypeIndex& types,
                                                                  index::QuantityAnchors anchors,
                                                                  std::vector<TypeIndexEvaluation> evaluations) {
  using namespace type_tables_impl;
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  if (n > kMaxPosition) return index::StorageError::capacity();
  PublicationTypeIndex out;
  out.anchors = anchors.anchors;
  out.unit_sites = std::move(anchors.unit_sites);

  // 1. Unit-site ranges.
  auto site_ranges = element_ranges(n, out.unit_sites, [](const index::UnitSiteRecord& r) { return r.site.element; });
  if (!site_ranges.ok()) return site_ranges.error();
  out.unit_site_ranges = std::move(site_ranges).value();
  // Frozen: a build on this one shares them.
  out.unit_sites.freeze();
  out.unit_site_ranges.freeze();

  // 2. Per quantity value type, the feature that redefines its measurement
  // reference.
  std::map<ElementIdx, ElementIdx> references;
  measurement_references_from(model, types, out.anchors, 0, references, true);

  // 3. Unit types: the quantity value types are found once, by a walk up
  // from the quantity value anchor. Each typing is an edge of the closure
  // too, so an element typed by one of them is reached by that walk as
  // well: the elements it does not reach are not quantity valued.
  out.unit_types = UnitTypeTable(n);
  if (const auto quantity_value = out.anchors.tensor_quantity_value) {
    const std::vector<std::uint8_t> quantity_types = reaching(types, *quantity_value, 0, n);
    UnitTypesOf unit_types(types, references, *quantity_value, &quantity_types);
    for (ElementIdx e = 0; e < n; ++e) {
      if (quantity_types[e] != 0) {
        out.unit_types.set(e, unit_types(e));
        continue;
      }
#ifndef NDEBUG
      if (unit_types(e).tag != UnitTypeEntry::Tag::NotQuantityValued) {
        throw index::InternalError("type tables: a quantity valued element the walk up did not reach");
      }
#endif
    }
  }
  if (!references.empty()) {
    out.measurement_reference_table = std::make_shared<const std::map<ElementIdx, ElementIdx>>(std::move(references));
  }

  sort_evaluations(evaluations, n);
  auto evaluation_ranges = element_ranges(n, evaluations, [](const TypeIndexEvaluation& r) { return r.element; });
  if (!evaluation_ranges.ok()) return evaluation_ranges.error();
  // Frozen: a build on this one shares them.
  out.evaluations = std::move(evaluations);
  out.evaluations.freeze();
  out.evaluation_ranges = std::move(evaluation_ranges).value();
  out.evaluation_ranges.freeze();

  // 4. Per element the `in` and `inout` parameters it owns.
  std::vector<std::uint32_t> inputs(n, 0);
  for (ElementIdx c = 0; c < n; ++c) {
    const lower::ElementRow& row = t.elements[c];
    if (row.kind != lower::ElementKind::Parameter || !row.owner || c >= t.details.size()) continue;
    const auto direction = t.details[c].direction;
    if (direction != lower::feature_direction::kIn && direction != lower::feature_direction::kInOut) continue;
    if (*row.owner >= n) return index::StorageError::invalid();
    if (inputs[*row.owner] == std::numeric_limits<std::uint32_t>::max()) return index::StorageError::capacity();
    ++inputs[*row.owner];
  }

  // 5. The references whose target resolved.
  if (t.references.size() > kMaxPosition) return index::StorageError::capacity();
  out.resolved_sites.reserve(resolved_count(resolution, 0, t.references.size()));
  for (ReferenceIdx r = 0; r < t.references.size(); ++r) {
    if (r >= resolution.outcomes.size() || !resolution.outcomes[r].is_resolved()) continue;
    const lower::ReferenceRow& row = t.references[r];
    const ElementIdx target = resolution.outcomes[r].target;
    out.resolved_sites.push_back({row.document, row.span, r, target, row.element, target < n ? inputs[target] : 0u});
  }
  out.resolved_sites.freeze();
  return out;
}

index::Indexed<TypeTables> build_type_tables(const lower::FrozenLoweredModel& model,
                                             const ResolutionResults& resolution, const index::TypeIndex& types,
                                             index::QuantityAnchors anchors,
                                             std::vector<TypeIndexEvaluation> evaluations) {
  return build_publication_type_index(model, resolution, types, std::move(anchors), std::move(evaluations));
}

std::size_t shared_evaluation_records(const index::LibraryBase& library, std::size_t records) noexcept {
  if (!library) return 0;
  const PublicationTypeIndex& base = library.index->type_tables;
  const std::size_t held = base.evaluations.size();
  const bool shares = held == library.index->model.tables.retained_expressions.size() && records >= held &&
                      base.evaluation_ranges.size() == library.elements;
  return shares ? held : 0;
}

index::Indexed<TypeTables> build_type_tables(const lower::FrozenLoweredModel& model,
                                             const ResolutionResults& resolution, const index::TypeIndex& types,
                                             index::QuantityAnchors anchors, std::vector<TypeIndexEvaluation> evaluations,
                                             const index::LibraryBase& library, std::size_t library_records_left_out) {
  using namespace type_tables_impl;
  if (!library) return build_type_tables(model, resolution, types, std::move(anchors), std::move(evaluations));
  const auto& t = model.tables;
  const std::size_t n = t.elements.size();
  if (n > kMaxPosition) return index::StorageError::capacity();
  const index::PublicationIndex& base_index = *library.index;
  const PublicationTypeIndex& base = base_index.type_tables;
  const ElementIdx first = library.elements;
  PublicationTypeIndex out;
  out.anchors = anchors.anchors;
  out.unit_sites = std::move(anchors.unit_sites);

  // 1. Unit-site ranges: the library's sites come first, in element order,
  // and its ranges are read in place.
  if (base.unit_site_ranges.size() != first || out.unit_sites.size() < base.unit_sites.size()) {
    return index::StorageError::invalid();
  }
  out.unit_site_ranges = lower::LayeredRows<index::RangeRow>::over(base.unit_site_ranges);
  out.unit_site_ranges.reserve(n);
  {
    std::size_t p = base.unit_sites.size();
    for (std::size_t e = first; e < n; ++e) {
      const std::size_t start = p;
      while (p < out.unit_sites.size() && out.unit_sites[p].site.element == e) ++p;
      if (p > kMaxPosition) return index::StorageError::capacity();
      out.unit_site_ranges.push_back({static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(p)});
    }
    if (p != out.unit_sites.size()) return index::StorageError::invalid();
  }

  // 2-3. Measurement references and unit types. A workspace feature that
  // keys a library type changes that type's entry: every element's unit
  // types are computed then.
  // The later features' are found alone and, when there are any, put over
  // a copy of the library's (a later feature replaces the library's of the
  // same type); without any the library's are shared.
  std::map<ElementIdx, ElementIdx> later_references;
  const bool library_keyed = measurement_references_from(model, types, out.anchors, first, later_references);
  if (later_references.empty()) {
    out.measurement_reference_table = base.measurement_reference_table;
  } else {
    auto merged = std::make_shared<std::map<ElementIdx, ElementIdx>>(base.measurement_references());
    for (const auto& [type, feature] : later_references) (*merged)[type] = feature;
    out.measurement_reference_table = std::move(merged);
  }
  // The library's entries are read in place (none of its types is keyed
  // by a later feature).
  out.unit_types = library_keyed ? UnitTypeTable(n)
                                 : UnitTypeTable::over(std::shared_ptr<const UnitTypeTable>(library.index, &base.unit_types), n);
  if (const auto quantity_value = out.anchors.tensor_quantity_value) {
    UnitTypesOf unit_types(types, out.measurement_references(), *quantity_value);
    for (ElementIdx e = library_keyed ? 0 : first; e < n; ++e) out.unit_types.set(e, unit_types(e));
  }

  // The evaluation records: one per value record, in record order, so
  // those of the library's records lead (one per library expression, of
  // library elements). When the library has its records, its sorted list
  // and its ranges are the base, and only the later records are sorted and
  // ranged after them; else every record is.
  const std::size_t held = base.evaluations.size();
  const bool shares = held == base_index.model.tables.retained_expressions.size() &&
                      evaluations.size() + library_records_left_out >= held && base.evaluation_ranges.size() == first;
  if (library_records_left_out != 0 && (!shares || library_records_left_out != held)) {
    throw index::InternalError("type tables: evaluation records left out that are not the library's");
  }
#ifndef NDEBUG
  // In builds with checks, the leading records are the library's.
  for (std::size_t i = 0; shares && library_records_left_out == 0 && i < held; ++i) {
    const TypeIndexEvaluation& record = evaluations[i];
    if (record.element >= first || record.record != i || record.key != 0) {
      throw index::InternalError("type tables: a leading evaluation record that is not the library's");
    }
  }
#endif
  if (shares) {
    evaluations.erase(evaluations.begin(),
                      evaluations.begin() + static_cast<std::ptrdiff_t>(held - library_records_left_out));
    sort_evaluations(evaluations, n);
    if (held + evaluations.size() > kMaxPosition) return index::StorageError::capacity();
    out.evaluations = lower::LayeredRows<TypeIndexEvaluation>::over(base.evaluations);
    out.evaluation_ranges = lower::LayeredRows<index::RangeRow>::over(base.evaluation_ranges);
    out.evaluation_ranges.reserve(n);
    std::size_t p = 0;
    for (std::size_t e = first; e < n; ++e) {
      const std::size_t start = p;
      while (p < evaluations.size() && evaluations[p].element == e) ++p;
      out.evaluation_ranges.push_back(
          {static_cast<std::uint32_t>(held + start), static_cast<std::uint32_t>(held + p)});
    }
    // A later record of a library element, or past the elements.
    if (p != evaluations.size()) return index::StorageError::invalid();
    out.evaluations.append(std::move(evaluations));
  } else {
    sort_evaluations(evaluations, n);
    auto evaluation_ranges = element_ranges(n, evaluations, [](const TypeIndexEvaluation& r) { return r.element; });
    if (!evaluation_ranges.ok()) return evaluation_ranges.error();
    out.evaluations = std::move(evaluations);
    out.evaluation_ranges = std::move(evaluation_ranges).value();
  }

  // 4. The `in` and `inout` parameters of the workspace's elements; a
  // library target's from its library children.
  std::vector<std::uint32_t> inputs(n - first, 0);
  for (ElementIdx c = first; c < n; ++c) {
    const lower::ElementRow& row = t.elements[c];
    if (row.kind != lower::ElementKind::Parameter || !row.owner || c >= t.details.size()) continue;
    const auto direction = t.details[c].direction;
    if (direction != lower::feature_direction::kIn && direction != lower::feature_direction::kInOut) continue;
    if (*row.owner >= n) return index::StorageError::invalid();
    if (*row.owner < first) throw index::InternalError("type tables: a library element owns a workspace parameter");
    if (inputs[*row.owner - first] == std::numeric_limits<std::uint32_t>::max()) return index::StorageError::capacity();
    ++inputs[*row.owner - first];
  }
  const auto input_count = [&](ElementIdx target) -> std::uint32_t {
    if (target >= n) return 0;
    if (target >= first) return inputs[target - first];
    std::uint32_t count = 0;
    for (const std::uint32_t c : base_index.elements->children_by_owner.row(target)) {
      if (c >= t.elements.size() || c >= t.details.size() || t.elements[c].kind != lower::ElementKind::Parameter) {
        continue;
      }
      const auto direction = t.details[c].direction;
      count += direction == lower::feature_direction::kIn || direction == lower::feature_direction::kInOut ? 1 : 0;
    }
    return count;
  };

  // 5. The references whose target resolved: the library's read in place
  // (a library holds its own sites only), then the workspace's.
  if (t.references.size() > kMaxPosition) return index::StorageError::capacity();
  const std::size_t resolved = resolved_count(resolution, library.references, t.references.size());
  if (base.library_sites && !base.layer_sites) {
    // A layer built on the library: the library's sites and the layer's,
    // each read in place.
    out.library_sites = base.library_sites;
    out.layer_sites =
        std::shared_ptr<const lower::LayeredRows<ResolvedSiteRecord>>(library.index, &base.resolved_sites);
    out.resolved_sites.reserve(resolved);
  } else if (base.library_sites) {
    // A base of three levels holds the sites of its two bases.
    out.resolved_sites.reserve(base.site_count() + resolved);
    for (std::size_t k = 0; k < base.site_count(); ++k) out.resolved_sites.push_back(base.site(k));
  } else {
    out.library_sites =
        std::shared_ptr<const lower::LayeredRows<ResolvedSiteRecord>>(library.index, &base.resolved_sites);
    out.resolved_sites.reserve(resolved);
  }
  for (ReferenceIdx r = library.references; r < t.references.size(); ++r) {
    if (r >= resolution.outcomes.size() || !resolution.outcomes[r].is_resolved()) continue;
    const lower::ReferenceRow& row = t.references[r];
    const ElementIdx target = resolution.outcomes[r].target;
    out.resolved_sites.push_back({row.document, row.span, r, target, row.element, input_count(target)});
  }
  out.resolved_sites.freeze();
  return out;
}

}  // namespace velmar::sysml_resolution::resolve
