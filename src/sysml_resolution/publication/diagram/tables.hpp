#pragma once

// What the diagram queries read of a publication again and again, made once
// per publication on first use and kept with it: every element's summary
// and document source kind, the members of every owner, the end chains of
// the connectors (and by port), each element's implied relationships and
// filter conditions, and the view catalogue. Everything is keyed by ordinal
// or element row and ordered; nothing depends on hashing.

#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "publication_index/publication_index.hpp"
#include "velmar/sysml_resolution/publication/diagram_records.hpp"
#include "velmar/sysml_resolution/publication_index/publication.hpp"
#include "velmar/sysml_resolution/publication_index/query_records.hpp"

namespace velmar::sysml_resolution::model::diagram {

using lower::ElementIdx;
using publication::SemanticPublication;

/// The document source kinds.
namespace source_kind {
inline constexpr std::uint8_t kWorkspace = 0;
inline constexpr std::uint8_t kStandardLibrary = 1;
inline constexpr std::uint8_t kLibrary = 2;
inline constexpr std::uint8_t kExternal = 3;
inline constexpr std::uint8_t kNone = 255;
}  // namespace source_kind

/// One end of a connector record: 0 a single target (`target`, when
/// `resolved`), 1 a feature chain (`chain`: the ordinals of its leading
/// resolved segments), 2 anything else.
struct ConnectorEnd {
  std::uint8_t kind = 2;
  bool resolved = false;
  std::uint32_t target = 0;
  std::vector<std::uint32_t> chain;
};
struct ConnectorEnds {
  std::uint32_t connector = 0;
  std::vector<ConnectorEnd> ends;
};

/// A connector end chain naming a port at `position`.
struct PortChain {
  std::uint32_t port = 0;
  std::uint32_t chain = 0;  ///< position in `end_chains`
  std::uint32_t position = 0;
  friend constexpr auto operator<=>(const PortChain&, const PortChain&) = default;
};

struct DiagramTables {
  /// Ordinals run from 1 to `ordinals`.
  std::uint32_t ordinals = 0;
  /// By ordinal (slot 0 unused): the summary of every element that has a
  /// location and a metaclass.
  std::vector<std::optional<index::ElementSummary>> summaries;
  /// By ordinal: the source kind of the element's document.
  std::vector<std::uint8_t> source_kinds;
  /// By owner ordinal, the members' ordinals ascending (CSR).
  std::vector<std::uint32_t> member_offsets;
  std::vector<std::uint32_t> members;
  /// The connector records' ends, in record order.
  std::vector<ConnectorEnds> connectors;
  /// Every non-empty end chain: (connector ordinal, chain), in record order.
  std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> end_chains;
  /// The end chains by the ports they name (ascending port, then chain).
  std::vector<PortChain> chains_by_port;
  /// The end features a connector declares (`connect a ::> x.p to b ::>
  /// y.q`), by connector ordinal in end order; and all of them ascending.
  std::map<std::uint32_t, std::vector<std::uint32_t>> end_declarations;
  std::vector<std::uint32_t> end_features;
  /// By element row, positions in the resolution's implied relationships
  /// (CSR, in list order).
  std::vector<std::uint32_t> implied_offsets;
  std::vector<std::uint32_t> implied;
  /// By element row, positions in the filter conditions (CSR, in order).
  std::vector<std::uint32_t> condition_offsets;
  std::vector<std::uint32_t> conditions;
  /// By annotated element row, the positions of its annotation links.
  std::vector<std::uint32_t> annotation_offsets;
  std::vector<std::uint32_t> annotations;
  /// The view catalogue.
  DiagramViewCatalogue catalogue;

  [[nodiscard]] const index::ElementSummary* summary(std::uint32_t ordinal) const noexcept {
    return ordinal < summaries.size() && summaries[ordinal] ? &*summaries[ordinal] : nullptr;
  }
  [[nodiscard]] std::uint8_t source_kind_of(std::uint32_t ordinal) const noexcept {
    return ordinal < source_kinds.size() ? source_kinds[ordinal] : source_kind::kNone;
  }
  /// Whether the element is the model's own: in a document that is not the
  /// standard library's (a workspace document, or a library the user gave).
  [[nodiscard]] bool in_model(std::uint32_t ordinal) const noexcept {
    const std::uint8_t kind = source_kind_of(ordinal);
    return kind != source_kind::kStandardLibrary && kind != source_kind::kNone && summary(ordinal) != nullptr;
  }
  [[nodiscard]] std::span<const std::uint32_t> members_of(std::uint32_t owner) const noexcept {
    if (owner + 1 >= member_offsets.size()) return {};
    return {members.data() + member_offsets[owner], members.data() + member_offsets[owner + 1]};
  }
  [[nodiscard]] std::span<const std::uint32_t> implied_of(ElementIdx e) const noexcept {
    if (std::size_t{e} + 1 >= implied_offsets.size()) return {};
    return {implied.data() + implied_offsets[e], implied.data() + implied_offsets[e + 1]};
  }
  [[nodiscard]] std::span<const std::uint32_t> conditions_of(ElementIdx e) const noexcept {
    if (std::size_t{e} + 1 >= condition_offsets.size()) return {};
    return {conditions.data() + condition_offsets[e], conditions.data() + condition_offsets[e + 1]};
  }
  [[nodiscard]] std::span<const std::uint32_t> annotations_of(ElementIdx e) const noexcept {
    if (std::size_t{e} + 1 >= annotation_offsets.size()) return {};
    return {annotations.data() + annotation_offsets[e], annotations.data() + annotation_offsets[e + 1]};
  }
  /// Whether the element is an end feature a connector declares.
  [[nodiscard]] bool is_end_feature(std::uint32_t ordinal) const noexcept {
    return std::binary_search(end_features.begin(), end_features.end(), ordinal);
  }
  /// The end chains naming `port`.
  [[nodiscard]] std::span<const PortChain> chains_naming(std::uint32_t port) const noexcept;
};

/// The tables of `publication`, made by the first reader.
[[nodiscard]] const DiagramTables& diagram_tables(const SemanticPublication& publication);

/// Where an element's span lies in its document, or absent.
[[nodiscard]] DiagramLocation span_location(const SemanticPublication& publication, lower::DocumentIdx document,
                                            std::uint64_t offset, std::uint64_t length);
/// The location of a summary (always present).
[[nodiscard]] DiagramLocation summary_location(const index::ElementSummary& summary);

}  // namespace velmar::sysml_resolution::model::diagram
