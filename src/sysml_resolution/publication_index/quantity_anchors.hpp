#pragma once

// The quantity anchors of a build: the ten library types that evaluation,
// the unit checks and the type index name directly, and the class of every
// unit site (each place a unit is written, such as the `[kg]` of a
// quantity literal): which unit element it names, if any.
//
// The unit context lists the unit elements (those specializing
// "MeasurementReferences::MeasurementUnit") under their declared and short
// names, sorted by name id, so a written unit text is found by the name
// pool's hash index and a binary search, never by a scan per site.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "publication_index/library_base.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"
#include "resolve/types.hpp"
#include "lower/model.hpp"
#include "resolve/paths.hpp"
#include "resolve/results.hpp"

namespace velmar::sysml_resolution::index {

/// The class of one unit site; the tag numbers are stored.
struct UnitSiteClass {
  enum class Tag : std::uint8_t {
    SingleUnit = 0,           ///< `unit`, with its unit supertypes in `units`
    NoMatch = 1,              ///< the text or reference names no unit
    ReferenceUnresolved = 2,  ///< the reference did not resolve, or a candidate is no unit
    SeveralUnits = 3,         ///< `units`, every unit that matches
    NotApplicable = 4,        ///< a measurement reference, no usable outcome, or no qualified name
    UnitLookupOff = 5,        ///< the library has no measurement units
  };
  Tag tag = Tag::NotApplicable;
  ElementIdx unit = 0;
  std::vector<ElementIdx> units;
  friend bool operator==(const UnitSiteClass&, const UnitSiteClass&) = default;
};
[[nodiscard]] std::string_view unit_site_class_name(UnitSiteClass::Tag tag) noexcept;

/// A classified unit site: its class and the site itself.
struct UnitSiteRecord {
  UnitSiteClass site_class;
  lower::QuantityUnit site;
  friend bool operator==(const UnitSiteRecord&, const UnitSiteRecord&) = default;
};

/// The units of a build, as the site classification reads them.
struct UnitContext {
  bool enabled = false;
  /// (name id, unit element), sorted, without repeats: the declared and the
  /// short name of every unit.
  std::vector<std::pair<lower::TextId, ElementIdx>> catalogue;
  /// Per unit element its unit supertypes, in supertype order.
  std::map<ElementIdx, std::vector<ElementIdx>> unit_map;
  /// In a build on a library, the library's context, read in place: the
  /// catalogue and map above then hold the units the build adds alone, and
  /// a unit is found in either. None in a build of its own.
  std::shared_ptr<const UnitContext> library;

  /// The unit supertypes of `unit`, here or in the library's context; none
  /// when `unit` is no unit.
  [[nodiscard]] const std::vector<ElementIdx>* supertypes_of(ElementIdx unit) const;
  [[nodiscard]] bool has_units() const noexcept {
    return !unit_map.empty() || (library != nullptr && library->has_units());
  }
  /// Appends the catalogue's units named `name`, the library's first.
  void units_named(lower::TextId name, std::vector<ElementIdx>& out) const;
  /// The context with the library's rows merged in, as a build of its own
  /// has it.
  [[nodiscard]] UnitContext flattened() const;
  /// Equal when the flattened contexts are: a build on a library and one of
  /// its own compare equal.
  friend bool operator==(const UnitContext& a, const UnitContext& b);
};

struct QuantityAnchors {
  model::LibraryAnchors anchors;
  /// Ordered by element, then by the site's quantity ordinal (stable). On
  /// a library base whose units the workspace does not add to, the
  /// library's sites are its table's, read in place.
  lower::LayeredRows<UnitSiteRecord> unit_sites;
  /// The unit context the sites were classified with; the publication
  /// index keeps it, so a build on the library reads the library's units
  /// instead of finding them again.
  UnitContext units;
  friend bool operator==(const QuantityAnchors&, const QuantityAnchors&) = default;
};

/// (element, reference number) of the `quantityUnit` references, to the
/// reference position; a later reference of one key replaces the earlier.
using ReferenceNumberMap = std::map<std::pair<ElementIdx, std::uint32_t>, std::uint32_t>;

/// The unit context of a model; disabled when `measurement_unit` is absent.
[[nodiscard]] Indexed<UnitContext> build_unit_context(const lower::FrozenLoweredModel& model, const TypeIndex& types,
                                                      std::optional<ElementIdx> measurement_unit);

/// The class of a site from its reference's outcome (none: no usable
/// outcome).
[[nodiscard]] UnitSiteClass classify_site_by_outcome(const UnitContext& context,
                                                     const resolve::ResolutionResults& resolution,
                                                     const model::LibraryAnchors& anchors, const TypeIndex& types,
                                                     const std::optional<resolve::ReferenceOutcome>& outcome);
/// The class of a site from its written unit text: a qualified name whose
/// last segment names a unit and whose other segments name its owners
/// (nearest first; a suffix of the owner chain suffices).
[[nodiscard]] UnitSiteClass classify_site_by_text(const UnitContext& context, const lower::FrozenLoweredModel& model,
                                                  lower::TextId text);

/// The records of the sites, in site order; chunks run on the
/// data-parallel pool when `parallel`.
[[nodiscard]] std::vector<UnitSiteRecord> classify_unit_sites(lower::LayeredView<lower::QuantityUnit> sites,
                                                              const UnitContext& context,
                                                              const ReferenceNumberMap& numbers,
                                                              const resolve::ResolutionResults& resolution,
                                                              const model::LibraryAnchors& anchors,
                                                              const TypeIndex& types,
                                                              const lower::FrozenLoweredModel& model, bool parallel);

/// The ten anchors (through the build's name map) and the classified
/// sites. `Capacity` when an element or reference index passes 32 bits.
[[nodiscard]] Indexed<QuantityAnchors> build_quantity_anchors(const lower::FrozenLoweredModel& model,
                                                              const resolve::ResolutionResults& resolution,
                                                              const TypeIndex& types, bool parallel = true);
/// The same on a library base: the units are the library's (its kept unit
/// context) and the workspace's; the library's sites keep their records
/// unless a workspace element is a unit (a site classified by its written
/// text may then name it), in which case every site is classified again.
[[nodiscard]] Indexed<QuantityAnchors> build_quantity_anchors(const lower::FrozenLoweredModel& model,
                                                              const resolve::ResolutionResults& resolution,
                                                              const TypeIndex& types, bool parallel,
                                                              const LibraryBase& library);

}  // namespace velmar::sysml_resolution::index
