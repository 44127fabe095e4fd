#pragma once

// The document index: documents by URI, the elements of each document, and
// per document the positions of its elements, element names and references
// (in editor coordinates), with the located path segments of every
// reference. Element entries are kept in pre-order with a skip list, so the
// innermost element at a position is found by walking only the entries
// that enclose it.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "velmar/common/siphash.hpp"
#include "publication_index/library_base.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"
#include "lower/layered_rows.hpp"
#include "lower/model.hpp"
#include "publication_index/locate.hpp"
#include "velmar/sysml_resolution/syntax/line_index.hpp"

namespace velmar::sysml_resolution::index {

using lower::DocumentIdx;
using lower::ElementIdx;
using syntax::TextRange;

/// A range and what stands there (an element or a reference number).
struct PositionEntry {
  TextRange range;
  std::uint32_t payload = 0;
  friend constexpr bool operator==(const PositionEntry&, const PositionEntry&) = default;
};

/// Position order: by start ascending; for equal starts by end descending
/// (an enclosing range before the ranges it encloses).
[[nodiscard]] bool position_entry_less(const PositionEntry& a, const PositionEntry& b) noexcept;

struct DocumentPositions {
  std::vector<PositionEntry> references;  ///< payload: reference number
  std::vector<PositionEntry> names;       ///< payload: element
  std::vector<PositionEntry> elements;    ///< payload: element, pre-order
  /// Per element entry, the first later entry that is not nested in it.
  std::vector<std::uint32_t> element_skips;
};

struct SegmentRange {
  lower::TextId name = 0;
  TextRange range;
  friend constexpr bool operator==(const SegmentRange&, const SegmentRange&) = default;
};

/// Per element the range of its name, when it was located: held for the
/// named elements only, as element numbers (ascending) beside their ranges,
/// since most elements of a large model (the features and expressions that
/// an expression lowers to) have no name. Layered as the other tables: a
/// build on a library reads the library's entries in place (a shared base)
/// and holds the workspace's after them.
class NameRanges {
 public:
  struct Entries {
    std::vector<ElementIdx> elements;
    std::vector<std::optional<TextRange>> ranges;  ///< each one present
    friend bool operator==(const Entries&, const Entries&) = default;
  };
  using Base = std::shared_ptr<const Entries>;

  /// A table that starts with `frozen`'s elements, their entries read in
  /// place, and has none of its own yet (a table with entries of its own
  /// gives them flat as the base).
  [[nodiscard]] static NameRanges over(const NameRanges& frozen);

  /// The elements the table covers.
  [[nodiscard]] std::size_t size() const noexcept { return base_size_ + own_size_; }
  /// Element `e`'s range; none for an element without one or past the
  /// table.
  [[nodiscard]] const std::optional<TextRange>& operator[](std::size_t e) const noexcept {
    if (e < base_size_) return find(*base_, e);
    return find(own_, e);
  }

  /// Covers `n` elements in all (no fewer than the base's): a later
  /// element has no range until one is added.
  void resize(std::size_t n);
  /// The own entries, in any order of elements, each element at most once
  /// and past the base: they replace those held.
  void set_own(std::vector<std::pair<ElementIdx, TextRange>> entries);
  /// The own entries become the shared base when there is no base yet.
  void freeze();

  [[nodiscard]] const Base& base() const noexcept { return base_; }
  [[nodiscard]] std::size_t base_size() const noexcept { return base_size_; }
  [[nodiscard]] const Entries& own_entries() const noexcept { return own_; }

  /// Equal as the ranges they read, whatever their layers.
  friend bool operator==(const NameRanges& a, const NameRanges& b);

 private:
  [[nodiscard]] static const std::optional<TextRange>& find(const Entries& entries, std::size_t e) noexcept;

  Base base_;
  std::size_t base_size_ = 0;
  Entries own_;
  std::size_t own_size_ = 0;
};

/// The position tables of an index, as `position_tables` gives them.
struct PositionTables {
  const lower::LayeredRows<DocumentPositions>& positions;
  /// Per reference its run of `segment_ranges`.
  const lower::LayeredRows<RangeRow>& reference_segments;
  const lower::LayeredRows<SegmentRange>& segment_ranges;
};

/// The position tables of an index that makes them on first use, and what
/// makes them (defined with the index).
struct DeferredPositions;

struct DocumentIndex {
  /// The URI lookup: document numbers hashed by their URI under `uri_key`
  /// (the URIs stay in the model).
  lower::IdHashIndex uri_lookup;
  common::SipKey uri_key;

  // A finished index freezes these tables; an index built on a library
  // reads the library's rows in place as their shared base and holds only
  // the rows of the workspace after them.
  /// Read through `position_tables`: empty in an index that makes them on
  /// first use.
  lower::LayeredRows<DocumentPositions> positions;
  /// Per document its run of `elements_by_document`.
  lower::LayeredRows<RangeRow> document_elements;
  lower::LayeredRows<ElementIdx> elements_by_document;
  /// Per element the range of its name, when it was located.
  NameRanges name_ranges;
  /// Per reference its run of `segment_ranges` (read through
  /// `position_tables`, as `positions`).
  lower::LayeredRows<RangeRow> reference_segments;
  lower::LayeredRows<SegmentRange> segment_ranges;
  /// Set in an index whose position tables are made on first use
  /// (`DocumentTables::PositionsOnFirstUse`); copies share it.
  std::shared_ptr<DeferredPositions> deferred;
};

/// The index's position tables: its own, or, in an index that makes them on
/// first use, those made by the first reader (once, safe to call from
/// several threads). `model` is the model the index was built over.
[[nodiscard]] PositionTables position_tables(const DocumentIndex& index, const lower::FrozenLoweredModel& model);

/// An index that makes its position tables on first use, made over other
/// parses of its documents: a fresh maker over `sources` (nothing made yet),
/// the library as before. False, and nothing changed, for an index that
/// holds its position tables.
[[nodiscard]] bool defer_positions_over(DocumentIndex& index, model::ParsedSources sources);

/// Builds the index; `Capacity` when a count passes 32 bits. Entries that
/// cannot be placed (a number out of range, a name off character
/// boundaries, a span past its text, a name not found) are left out.
[[nodiscard]] Indexed<DocumentIndex> index_documents(const lower::FrozenLoweredModel& model,
                                                     model::ParsedSources sources);
/// The same on a library base: the library's documents keep their rows
/// (read in place), the URI lookup takes the workspace's documents beside them,
/// and only the workspace's elements, names and references are placed.
[[nodiscard]] Indexed<DocumentIndex> index_documents(const lower::FrozenLoweredModel& model,
                                                     model::ParsedSources sources, const LibraryBase& library);

/// Which tables `index_documents` makes.
enum class DocumentTables : std::uint8_t {
  All,
  /// No position entries, reference segments or segment ranges (those
  /// tables empty, as a build read only by its checks and their report
  /// keeps them): the checks and the report read none.
  WithoutPositions,
  /// The position entries, reference segments and segment ranges made by
  /// their first reader (`position_tables`): only editor requests read
  /// them. On a library base the library's tables are read then too (made
  /// first, when the library defers them).
  PositionsOnFirstUse,
};
/// With `continued`, one document of the base (the edited document over a
/// layer that holds its other members) holds elements after the base's as
/// well: its run is the base's elements, then its own; its name ranges, its
/// position entries and the segments of its later references are placed in
/// `sources`' parse of it (the whole new text, in which the base's rows
/// stand at their positions), merged with the base's; its rows replace the
/// base's in place, the base's tables staying shared. Every other later
/// element lies in a later document.
[[nodiscard]] Indexed<DocumentIndex> index_documents(const lower::FrozenLoweredModel& model,
                                                     model::ParsedSources sources, const LibraryBase& library,
                                                     DocumentTables tables,
                                                     std::optional<DocumentIdx> continued = std::nullopt);

/// The document whose URI is exactly `uri` (bytes, not normalised).
[[nodiscard]] std::optional<DocumentIdx> find_document_by_uri(const DocumentIndex& index,
                                                              const lower::FrozenLoweredModel& model,
                                                              std::string_view uri);
/// The elements of a document, ascending; empty out of range.
[[nodiscard]] std::span<const ElementIdx> document_elements(const DocumentIndex& index, DocumentIdx document) noexcept;

/// The entries in position order and their skip list.
struct PositionIndex {
  std::vector<PositionEntry> entries;
  std::vector<std::uint32_t> skips;
};
[[nodiscard]] PositionIndex build_position_index(std::vector<PositionEntry> entries);

/// The innermost entry whose range holds the position (both ends
/// inclusive); none when no entry does.
[[nodiscard]] std::optional<std::uint32_t> find_element_at_position(std::span<const PositionEntry> entries,
                                                                    std::span<const std::uint32_t> skips,
                                                                    std::uint32_t line, std::uint32_t character) noexcept;

}  // namespace velmar::sysml_resolution::index
