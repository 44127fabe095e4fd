#pragma once

// The type part of the publication index: per element its unit sites and
// their classes, the unit types it admits when it holds a quantity value,
// and its evaluation records; and, per reference whose target resolved, how
// many directed input parameters that target owns.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <variant>
#include <vector>

#include "publication_index/library_base.hpp"
#include "publication_index/quantity_anchors.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"
#include "resolve/types.hpp"
#include "lower/layered_rows.hpp"
#include "lower/model.hpp"
#include "resolve/results.hpp"

namespace velmar::sysml_resolution::resolve {

/// The unit types an element admits: not quantity valued, quantity valued
/// without unit types, or the unit types (ascending, no repeats).
struct UnitTypeEntry {
  enum class Tag : std::uint8_t { NotQuantityValued = 0, NoUnitTypes = 1, UnitTypes = 2 };
  Tag tag = Tag::NotQuantityValued;
  std::vector<ElementIdx> types;
  friend bool operator==(const UnitTypeEntry&, const UnitTypeEntry&) = default;
};

/// Per element the unit types it admits. Only the elements that hold a
/// quantity value have an entry of their own (ascending); every other
/// element reads `NotQuantityValued`. A table over a base reads the entries
/// of the base's elements in the base, in place, and holds the later ones.
class UnitTypeTable {
 public:
  UnitTypeTable() = default;
  /// A table of `elements` elements, none quantity valued.
  explicit UnitTypeTable(std::size_t elements) : elements_(elements) {}

  /// The entry of element `e`; `NotQuantityValued` past the elements too.
  [[nodiscard]] const UnitTypeEntry& operator[](std::size_t e) const noexcept {
    static const UnitTypeEntry kNotQuantityValued;
    if (e < base_elements_) return (*base_)[e];
    const auto it = std::lower_bound(keys_.begin(), keys_.end(), e);
    if (it == keys_.end() || *it != e) return kNotQuantityValued;
    return entries_[static_cast<std::size_t>(it - keys_.begin())];
  }
  /// The element count.
  [[nodiscard]] std::size_t size() const noexcept { return elements_; }
  /// Sets the entry of element `e`, which comes after every element set
  /// before (and every element of the base) and below the count; a
  /// `NotQuantityValued` entry is not held.
  void set(ElementIdx e, UnitTypeEntry entry) {
    if (entry.tag == UnitTypeEntry::Tag::NotQuantityValued) return;
    keys_.push_back(e);
    entries_.push_back(std::move(entry));
  }
  /// The entries of the elements below `first` (a table of `elements`
  /// elements that starts as this one does), copied.
  [[nodiscard]] UnitTypeTable leading(ElementIdx first, std::size_t elements) const {
    UnitTypeTable table(elements);
    for_each([&](ElementIdx e, const UnitTypeEntry& entry) {
      if (e < first) table.set(e, entry);
    });
    return table;
  }
  /// A table of `elements` elements whose entries below `table`'s count are
  /// `table`'s, read there in place. A table reads through two levels at
  /// most: over one that reads two, the entries are copied, so that tables
  /// made one from another do not keep every earlier one alive nor read an
  /// entry through all of them.
  [[nodiscard]] static UnitTypeTable over(std::shared_ptr<const UnitTypeTable> table, std::size_t elements) {
    if (table->base_ && table->base_->base_) return table->leading(static_cast<ElementIdx>(table->size()), elements);
    UnitTypeTable out(elements);
    out.base_elements_ = std::min(table->size(), elements);
    out.base_ = std::move(table);
    return out;
  }
  /// Calls `visit(e, entry)` for every element with an entry, ascending
  /// (the lowest base's first).
  template <class Visit>
  void for_each(Visit&& visit) const {
    constexpr std::size_t kLevels = 4;
    const UnitTypeTable* levels[kLevels] = {};
    std::size_t count = 0;
    for (const UnitTypeTable* t = this; t != nullptr && count < kLevels; t = t->base_.get()) levels[count++] = t;
    // Each level's entries below the count of the level above it (and so
    // below every count above it: the counts shrink down the levels).
    for (std::size_t i = count; i-- > 0;) {
      const UnitTypeTable& level = *levels[i];
      const std::size_t limit = i == 0 ? level.elements_ : levels[i - 1]->base_elements_;
      for (std::size_t k = 0; k < level.keys_.size() && level.keys_[k] < limit; ++k) {
        visit(level.keys_[k], level.entries_[k]);
      }
    }
  }
  /// The elements with an entry of this table's own (those past the base's
  /// count), ascending, and their entries.
  [[nodiscard]] const std::vector<ElementIdx>& keys() const noexcept { return keys_; }
  [[nodiscard]] const std::vector<UnitTypeEntry>& entries() const noexcept { return entries_; }
  /// Equal as the entries they read, whether held or read in a base.
  friend bool operator==(const UnitTypeTable& a, const UnitTypeTable& b) {
    if (a.elements_ != b.elements_) return false;
    std::vector<std::pair<ElementIdx, const UnitTypeEntry*>> left;
    a.for_each([&](ElementIdx e, const UnitTypeEntry& entry) { left.emplace_back(e, &entry); });
    std::size_t k = 0;
    bool same = true;
    b.for_each([&](ElementIdx e, const UnitTypeEntry& entry) {
      same = same && k < left.size() && left[k].first == e && *left[k].second == entry;
      ++k;
    });
    return same && k == left.size();
  }

 private:
  std::size_t elements_ = 0;
  /// The table whose entries the elements below `base_elements_` read.
  std::shared_ptr<const UnitTypeTable> base_;
  std::size_t base_elements_ = 0;
  std::vector<ElementIdx> keys_;
  std::vector<UnitTypeEntry> entries_;
};

/// An evaluation record of the build: its element, its key, and its
/// position in the evaluation's own list.
struct TypeIndexEvaluation {
  ElementIdx element = 0;
  std::uint64_t key = 0;
  std::uint32_t record = 0;
  friend constexpr bool operator==(const TypeIndexEvaluation&, const TypeIndexEvaluation&) = default;
};

/// A reference whose target resolved: where it is written, its target, the
/// element holding it and the target's count of `in` and `inout`
/// parameters.
struct ResolvedSiteRecord {
  lower::DocumentIdx document = 0;
  lower::Span span;
  ReferenceIdx reference = 0;
  ElementIdx target = 0;
  ElementIdx datum = 0;
  std::uint32_t input_count = 0;
  friend constexpr bool operator==(const ResolvedSiteRecord&, const ResolvedSiteRecord&) = default;
};

struct PublicationTypeIndex {
  model::LibraryAnchors anchors;
  /// Grouped by element, ascending. On a library base the library's sites
  /// and ranges (its elements lead) are its tables', read in place.
  lower::LayeredRows<index::UnitSiteRecord> unit_sites;
  lower::LayeredRows<index::RangeRow> unit_site_ranges;
  UnitTypeTable unit_types;
  /// By element, then key (stable). On a library base the library's
  /// records and ranges (its elements lead) are its table's, read in place.
  lower::LayeredRows<TypeIndexEvaluation> evaluations;
  lower::LayeredRows<index::RangeRow> evaluation_ranges;
  /// The references whose target resolved, by reference. With
  /// `library_sites` (a build on a library) only the build's own, after the
  /// library's, which are read there in place; with `layer_sites` too (a
  /// build on a layer that was built on the library), after the library's
  /// and then the layer's own. A finished index holds its own as a shared
  /// base, so a copy of it shares them (a layer moved to a new text replaces
  /// the run of its edited document's sites beside the base).
  lower::LayeredRows<ResolvedSiteRecord> resolved_sites;
  std::shared_ptr<const lower::LayeredRows<ResolvedSiteRecord>> library_sites;
  std::shared_ptr<const lower::LayeredRows<ResolvedSiteRecord>> layer_sites;
  /// Per quantity value type, the feature that redefines its measurement
  /// reference (what the unit types are read from); null for none. A build
  /// on a library whose later elements redefine none shares the library's.
  std::shared_ptr<const std::map<ElementIdx, ElementIdx>> measurement_reference_table;

  [[nodiscard]] const std::map<ElementIdx, ElementIdx>& measurement_references() const noexcept {
    static const std::map<ElementIdx, ElementIdx> kNone;
    return measurement_reference_table ? *measurement_reference_table : kNone;
  }

  /// The resolved sites, the library's first: `k` below `site_count()`.
  [[nodiscard]] std::size_t site_count() const noexcept {
    return (library_sites ? library_sites->size() : 0) + (layer_sites ? layer_sites->size() : 0) +
           resolved_sites.size();
  }
  [[nodiscard]] const ResolvedSiteRecord& site(std::size_t k) const noexcept {
    const std::size_t library = library_sites ? library_sites->size() : 0;
    if (k < library) return (*library_sites)[k];
    k -= library;
    const std::size_t layer = layer_sites ? layer_sites->size() : 0;
    return k < layer ? (*layer_sites)[k] : resolved_sites[k - layer];
  }
  /// Equal as the tables they read, whether the sites are held or read in
  /// place.
  friend bool operator==(const PublicationTypeIndex& a, const PublicationTypeIndex& b) {
    if (!(a.anchors == b.anchors && a.unit_sites == b.unit_sites && a.unit_site_ranges == b.unit_site_ranges &&
          a.unit_types == b.unit_types && a.evaluations == b.evaluations &&
          a.evaluation_ranges == b.evaluation_ranges && a.measurement_references() == b.measurement_references() &&
          a.site_count() == b.site_count())) {
      return false;
    }
    for (std::size_t k = 0; k < a.site_count(); ++k) {
      if (!(a.site(k) == b.site(k))) return false;
    }
    return true;
  }
};
using TypeTables = PublicationTypeIndex;

/// The publication type index of a build. The anchors and evaluation
/// records move in. `Capacity` for a position past 32 bits,
/// `InvalidStorage` for unit sites out of element order or a parameter
/// whose owner lies outside the model.
[[nodiscard]] index::Indexed<PublicationTypeIndex> build_publication_type_index(
    const lower::FrozenLoweredModel& model, const ResolutionResults& resolution, const index::TypeIndex& types,
    index::QuantityAnchors anchors, std::vector<TypeIndexEvaluation> evaluations);

/// The index builder's step: the publication type index of the build.
[[nodiscard]] index::Indexed<TypeTables> build_type_tables(const lower::FrozenLoweredModel& model,
                                                           const ResolutionResults& resolution,
                                                           const index::TypeIndex& types,
                                                           index::QuantityAnchors anchors,
                                                           std::vector<TypeIndexEvaluation> evaluations);
/// The same on a library base: the library's site ranges, unit types and
/// resolved sites stand, the workspace's are computed (a library target's
/// input count read from its children). A workspace feature that becomes
/// the measurement reference of a library type changes the unit types of
/// library elements: then every element's unit types are computed.
/// `evaluations` may leave out the leading records that are the library's
/// (`library_records_left_out`, as `shared_evaluation_records` counts them):
/// the library's sorted records stand for them.
[[nodiscard]] index::Indexed<TypeTables> build_type_tables(const lower::FrozenLoweredModel& model,
                                                           const ResolutionResults& resolution,
                                                           const index::TypeIndex& types,
                                                           index::QuantityAnchors anchors,
                                                           std::vector<TypeIndexEvaluation> evaluations,
                                                           const index::LibraryBase& library,
                                                           std::size_t library_records_left_out = 0);
/// The number of leading evaluation records of a build on `library` whose
/// sorted list and ranges are the library's (0 when the library keeps them
/// not so, or the build has fewer records): a build of `records` records
/// need not list them.
[[nodiscard]] std::size_t shared_evaluation_records(const index::LibraryBase& library, std::size_t records) noexcept;

}  // namespace velmar::sysml_resolution::resolve
