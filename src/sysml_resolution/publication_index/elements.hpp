#pragma once

// The element index: per-element lookup tables over the lowered and
// resolved model, so that queries and checks never scan a whole table for
// one element. Every table has one row or slot per element; the range
// tables list record positions (or elements) and are read through
// `index_range_row` (a row past a table's rows reads as empty).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "velmar/sysml_resolution/fold/outcome.hpp"
#include "core/layered_range_table.hpp"
#include "publication_index/first_use_state.hpp"
#include "publication_index/library_base.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"
#include "lower/model.hpp"
#include "resolve/results.hpp"

namespace velmar::sysml_resolution::index {

using lower::ElementIdx;

/// One evaluated value of the analysis, with the element it belongs to.
struct EvaluatedValueRecord {
  evaluate::EvaluatedValue value;
  ElementIdx element = 0;
};

struct ElementIndex {
  // The four tables by element a build on a library extends (a library
  // element's row is its library row): a finished index freezes them, and
  // a build on it reads the library's rows in place and holds only the
  // workspace elements' rows after them.
  /// Annotation record positions by the owner of the annotation's element.
  LayeredRangeTable<std::uint32_t> annotations_by_owner;
  /// Feature value record positions by feature.
  LayeredRangeTable<std::uint32_t> feature_values_by_element;
  /// Reference indexes by referencing element; inside a row by kind, then
  /// sequence, then index.
  LayeredRangeTable<std::uint32_t> references_by_element;
  /// Owned elements by owner; inside a row by document, span offset, index.
  LayeredRangeTable<std::uint32_t> children_by_owner;
  /// The position of the element's first evaluated-value record; on a
  /// library base the library's slots are its table's, read in place.
  lower::LayeredRows<std::optional<std::uint32_t>> evaluated_value_of;
  friend bool operator==(const ElementIndex&, const ElementIndex&) = default;
};

/// Per element, the element whose expression gives its value: the
/// expression of its first feature value, else its first owned member
/// through a result-expression membership (role 14), else none.
[[nodiscard]] std::vector<std::optional<ElementIdx>> value_expression_table(const lower::LoweredTables& tables);

/// Per target element, the positions of the references resolved to it, in
/// ascending order. A target not below `n` fails with `InvalidStorage`.
[[nodiscard]] Indexed<RangeTable<std::uint32_t>> build_reference_rows(std::uint32_t n,
                                                                      std::span<const resolve::ReferenceOutcome> outcomes);
/// The same on a library base: a library element's row is its library row
/// followed by the workspace's references resolved to it.
[[nodiscard]] Indexed<RangeTable<std::uint32_t>> build_reference_rows(std::uint32_t n,
                                                                      std::span<const resolve::ReferenceOutcome> outcomes,
                                                                      const LibraryBase& library);

struct PublicationIndex;

/// Per element, the positions of the implied relationships of the index's
/// resolution that leave it and that reach it, ascending in a row.
struct ImpliedRelationRows {
  RangeTable<std::uint32_t> by_source;
  RangeTable<std::uint32_t> by_target;
};
/// The implied relationships' rows over `n` elements; an end not below `n`
/// fails with `InvalidStorage`.
[[nodiscard]] Indexed<ImpliedRelationRows> build_implied_rows(
    std::uint32_t n, std::span<const resolve::ImpliedRelationship> implied);

/// The reference rows of an index (`build_reference_rows` over its
/// resolution) and its implied relationships' rows.
[[nodiscard]] Indexed<RangeTable<std::uint32_t>> reference_rows_of(const PublicationIndex& index);
[[nodiscard]] Indexed<ImpliedRelationRows> implied_rows_of(const PublicationIndex& index);

/// A table of an index made by its first reader: nothing a keystroke's
/// build does reads them (the checks read none; the references of an element
/// that an editor request lists do, and a build on this index as its base
/// when such a request asks for its own). The first reader makes it, once
/// (the reference rows on a library base over the base's, which its memo
/// makes in turn); other readers wait. Made of no position, it holds for
/// every copy of the index whose positions a layout edit moved: the copies
/// share it. A memo made empty (the default) reads as an empty table: a
/// build that keeps only what its checks read.
template <class Table, Indexed<Table> (*Make)(const PublicationIndex&)>
class FirstUseMemo {
 public:
  FirstUseMemo() = default;
  /// A memo whose table is made on first use.
  [[nodiscard]] static FirstUseMemo on_first_use() {
    FirstUseMemo memo;
    memo.state_ = std::make_shared<FirstUseState<Table>>();
    return memo;
  }

  /// The table of `index`, the index the memo was made for (empty when
  /// its making failed or the memo was made empty).
  [[nodiscard]] const Table& get(const PublicationIndex& index) const {
    static const Table kNone{};
    if (!state_) return kNone;
    return state_->get([&] { return Make(index); });
  }
  /// The failure of its making, made first.
  [[nodiscard]] std::optional<StorageError> error(const PublicationIndex& index) const {
    if (!state_) return std::nullopt;
    (void)get(index);
    return state_->error;
  }
  /// Whether the table is made on first use (not made empty).
  [[nodiscard]] bool on_demand() const noexcept { return state_ != nullptr; }
  /// Whether a reader made it already (an empty memo never is).
  [[nodiscard]] bool made() const noexcept { return state_ && state_->made.load(std::memory_order_acquire); }

  /// Every memo reads as equal: it holds what the index's tables give.
  friend bool operator==(const FirstUseMemo&, const FirstUseMemo&) noexcept { return true; }

 private:
  std::shared_ptr<FirstUseState<Table>> state_;
};

using ReferenceRowMemo = FirstUseMemo<RangeTable<std::uint32_t>, &reference_rows_of>;
using ImpliedRowMemo = FirstUseMemo<ImpliedRelationRows, &implied_rows_of>;

/// Builds the five tables (the value-expression table is the resolved
/// expressions'). Records whose key lies outside the element table
/// belong to no row (an annotation without owner among them); tables too
/// large for 32-bit positions fail with `Capacity`.
[[nodiscard]] Indexed<ElementIndex> index_elements(const lower::FrozenLoweredModel& model,
                                                   const resolve::ResolutionResults& resolution,
                                                   std::span<const EvaluatedValueRecord> evaluated_values);
/// The same on a library base: the library's rows stand, the workspace's
/// are built from its own records. The first
/// `library_values` evaluated values are the library's table's rows (0:
/// every record is read).
[[nodiscard]] Indexed<ElementIndex> index_elements(const lower::FrozenLoweredModel& model,
                                                   const resolve::ResolutionResults& resolution,
                                                   const lower::LayeredRows<EvaluatedValueRecord>& evaluated_values,
                                                   std::size_t library_values, const LibraryBase& library);
/// The value-expression slots of the elements from `first` on (at
/// e - first), whose memberships and feature values are those from
/// `first_membership` and `first_feature_value` on (the slots of the
/// elements before are a base's).
[[nodiscard]] std::vector<std::optional<ElementIdx>> value_expression_table(const lower::LoweredTables& tables,
                                                                            std::size_t first,
                                                                            std::size_t first_membership,
                                                                            std::size_t first_feature_value);

}  // namespace velmar::sysml_resolution::index
