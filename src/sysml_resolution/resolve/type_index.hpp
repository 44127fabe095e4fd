#pragma once

// Building the type index of a build from the lowered model and the
// resolution results: specialization edges with their flags, their closure
// with cycle marks, typings, featuring types, type operands, end counts and
// end features, the variable-feature and variant marks, and the six library
// anchors.
//
// Closures are computed over strongly connected components in reverse
// topological order: an element reaches a supertype with flag bit b exactly
// when a path of edges that all carry b leads there.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "resolve/end_features.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"
#include "resolve/types.hpp"
#include "lower/model.hpp"
#include "resolve/anchor_lookup.hpp"
#include "resolve/results.hpp"
#include "resolve/seed.hpp"

namespace velmar::sysml_resolution::index {

/// The anchor names the type index looks up.
inline constexpr std::string_view kAnythingAnchor = "Base::Anything";
inline constexpr std::string_view kBinaryLinkAnchor = "Links::BinaryLink";
inline constexpr std::string_view kOccurrenceAnchor = "Occurrences::Occurrence";
inline constexpr std::string_view kSelfLinkAnchor = "Links::SelfLink";
inline constexpr std::string_view kHappensLinkAnchor = "Occurrences::HappensLink";
inline constexpr std::string_view kActionAnchor = "Actions::Action";

/// One input record of a range table: the row and the value.
template <class V>
using RangeRecord = std::pair<std::uint32_t, V>;

/// The flags of an edge of the reference kind: featureTyping 1,
/// specialization 3, subsetting, referenceSubsetting and crossSubsetting 5,
/// redefinition 13; 0 (no edge) for every other kind.
[[nodiscard]] std::uint8_t specialization_edge_flags(lower::ReferenceKind kind) noexcept;

/// The working lists of one build, filled relation by relation.
struct SpecializationLists {
  std::vector<RangeRecord<TypeEdge>> edges;    ///< (source, target with flags)
  EdgePairs pairs;                             ///< (source, target)
  std::vector<RangeRecord<TypeEdge>> reverse;  ///< (target, source with flags), when `with_reverse`
  std::vector<RangeRecord<TypeEntry>> typings;
  std::vector<RangeRecord<TypeEntry>> featurings;
  std::vector<RangeRecord<TypeEntry>> chainings;
  /// A build that reverses its table of direct edges has no use for the
  /// reverse list: it is left empty.
  bool with_reverse = true;
  /// A build that takes the direct supertypes from its direct edges has no
  /// use for the pair list: it is left empty.
  bool with_pairs = true;
};

/// Files one relation by its kind: an edge kind goes to the edge, (with
/// `with_pairs`) pair and (with `with_reverse`) reverse lists (featureTyping to the typing list as well); typeFeaturing
/// to the featuring list, featureChaining to the chaining list; every other
/// kind nowhere.
void collect_specialization_edges(SpecializationLists& lists, ElementIdx source, ElementIdx target,
                                  lower::ReferenceKind kind, bool implied);

/// Per element, 1 when a membership with the variant role (stored, or the
/// default of its member's kind) owns it. A member outside the element or
/// detail table fails with `InvalidStorage`.
[[nodiscard]] Indexed<std::vector<std::uint8_t>> mark_elements_by_relation_kind(const lower::FrozenLoweredModel& model);

/// Per type its effective end features (own ends, then the inherited ends
/// they do not replace) as (position, kind, first, second) entries.
[[nodiscard]] Indexed<RangeTable<EndFeatureEntry>> build_type_end_features(
    const lower::FrozenLoweredModel& model, const RangeTable<ElementIdx>& direct_supertypes);

/// The effective typings as (element, typing) records: each feature's own
/// typings and those it inherits along subsettings and redefinitions, with
/// the declaring feature as the extra value of an inherited one
/// (`resolve::compute_effective_typings` over the outcomes and the implied
/// relationships).
[[nodiscard]] Indexed<std::vector<RangeRecord<EffectiveTyping>>> collect_effective_typings(
    const lower::FrozenLoweredModel& model, const resolve::ResolutionResults& resolution);

/// The type index. `Capacity` when a count, offset or index passes 32 bits;
/// `InvalidStorage` when a relation's source or target, an owner, a member
/// or an end position lies outside its table. Nothing partial is returned.
/// Every table of the finished index is frozen (its rows a shared base).
[[nodiscard]] Indexed<TypeIndex> build_type_index(const lower::FrozenLoweredModel& model,
                                                  const resolve::ResolutionResults& resolution);
/// The same with a prepared anchor index of the model.
[[nodiscard]] Indexed<TypeIndex> build_type_index(const lower::FrozenLoweredModel& model,
                                                  const resolve::ResolutionResults& resolution,
                                                  const resolve::QualifiedNameIndex& anchors);
/// The library part of a type index built on a library's resolved model
/// (a build on a library stratum, whose model holds the library's rows as
/// a prefix): the library's type rows are read in place.
struct TypeIndexBase {
  /// The library's resolved model, frozen; null for an empty base.
  std::shared_ptr<const resolve::ResolvedModel> library;
  std::uint32_t elements = 0;
  std::uint32_t references = 0;

  [[nodiscard]] explicit operator bool() const noexcept { return library != nullptr; }
};

/// The base of `model` on the library's resolved model: empty unless the
/// model holds at least the library's documents (the same URIs, in order),
/// text and path ids and the rows of each lowered table of the library, and
/// the library's type index has one row per library element. The caller
/// states that the library part of the model is the library's.
[[nodiscard]] TypeIndexBase type_index_base_of(std::shared_ptr<const resolve::ResolvedModel> library,
                                               const lower::FrozenLoweredModel& model);

/// The type index of a build on a library base: every table reads the
/// library's table in place as its base (nothing of it is copied) and holds
/// only the workspace's rows, which alone are computed; a library type's
/// subtype row that gains workspace subtypes is replaced, in this index's
/// table only, by the library's row followed by them. The library's references and library-sourced implied
/// relations are taken as the library's; a library-sourced relation to a
/// workspace element, or a workspace reference, membership or end of a
/// library element, throws `InternalError`. An empty base builds everything.
[[nodiscard]] Indexed<TypeIndex> build_type_index(const lower::FrozenLoweredModel& model,
                                                  const resolve::ResolutionResults& resolution,
                                                  const TypeIndexBase& library);
[[nodiscard]] Indexed<TypeIndex> build_type_index(const lower::FrozenLoweredModel& model,
                                                  const resolve::ResolutionResults& resolution,
                                                  const resolve::QualifiedNameIndex& anchors,
                                                  const TypeIndexBase& library);

/// The type index of a build on a library base whose later rows were given
/// from another build (`resolve::GivenLaterRows` with its type index): that
/// index's rows of the paired elements, their elements and references
/// renumbered, over the library's, where the build settled for its later
/// rows just what was given (the resolved targets of the later references,
/// the later elements' implied relationships) and the pairing keeps the
/// order of rows; a subtype that has no row here is left out. None when
/// that does not hold, or a row reads an element that has no row here: the
/// index is then built (`build_type_index`). Checked builds build it and
/// compare.
[[nodiscard]] std::optional<TypeIndex> given_type_index(const lower::FrozenLoweredModel& model,
                                                        const resolve::ResolutionResults& resolution,
                                                        const TypeIndexBase& library,
                                                        const resolve::GivenLaterRows& given);

/// The first table in which two type indexes read otherwise ("supertype
/// closure", "subtypes"), comparing rows as they read, whatever their
/// layers; none when they agree.
[[nodiscard]] std::optional<std::string> type_index_difference(const TypeIndex& a, const TypeIndex& b);

}  // namespace velmar::sysml_resolution::index
