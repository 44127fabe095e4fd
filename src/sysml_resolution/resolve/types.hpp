#pragma once

// The type index of a build: which types every element specializes and how
// (edges with a flag byte, their closure with cycle marks), its typings,
// featuring types, type operands and end features, and the elements of six
// library anchors. Every table has one row per element.
//
// The tables are layered: an index built on a library (a build on a
// library stratum) reads the library's tables in place as their shared,
// immutable base and holds only the rows of the workspace's elements after
// them (the subtype rows of library types that gain workspace subtypes
// read the library's row and then the gained subtypes, held in this
// index's table only). An index built alone makes its
// tables shared bases when it is finished, so a later build can stand on it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <vector>

#include "core/layered_range_table.hpp"
#include "core/position_iterator.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"
#include "lower/layered_rows.hpp"

namespace velmar::sysml_resolution::index {

using ElementIdx = std::uint32_t;

/// The bits of an edge or closure entry.
namespace specialization_flags {
inline constexpr std::uint8_t kAny = 1;           ///< every specialization edge
inline constexpr std::uint8_t kSpecialization = 2;  ///< `specialization` edges
inline constexpr std::uint8_t kSubsetting = 4;    ///< subsetting, redefinition, reference and cross subsetting
inline constexpr std::uint8_t kRedefinition = 8;  ///< `redefinition` edges (an overriding edge)
}  // namespace specialization_flags

/// A reached or direct general type (or, in `subtype_edges`, a specific one)
/// with its flags.
struct TypeEdge {
  ElementIdx target = 0;
  std::uint8_t flags = 0;
  friend constexpr auto operator<=>(const TypeEdge&, const TypeEdge&) = default;
};

/// What the two-piece rows of the type tables share: a row read from its
/// `Parts` (each of which says its `size()` and reads position `k`).
template <class Parts>
class TwoPieceRow {
 public:
  /// An iterator that holds what it reads (it outlives the row object).
  using iterator = index::PositionIterator<Parts, TypeEdge>;
  using const_iterator = iterator;

  [[nodiscard]] std::size_t size() const noexcept { return parts_.size(); }
  [[nodiscard]] bool empty() const noexcept { return size() == 0; }
  [[nodiscard]] const TypeEdge& operator[](std::size_t k) const noexcept { return parts_.at(k); }
  [[nodiscard]] const TypeEdge& front() const noexcept { return parts_.at(0); }
  [[nodiscard]] const TypeEdge& back() const noexcept { return parts_.at(size() - 1); }
  [[nodiscard]] iterator begin() const noexcept { return iterator(parts_, 0); }
  [[nodiscard]] iterator end() const noexcept { return iterator(parts_, size()); }
  /// The first piece: the whole row when the second is empty.
  [[nodiscard]] std::span<const TypeEdge> head() const noexcept { return parts_.head; }

 protected:
  TwoPieceRow() = default;
  explicit TwoPieceRow(Parts parts) noexcept : parts_(parts) {}
  Parts parts_;
};

namespace types_detail {

// What a closure row reads: the head, the tail and the tail entry left out
// (counted from the tail's end, the way the tail is read).
struct ClosureParts {
  std::span<const TypeEdge> head;
  std::span<const TypeEdge> tail;
  std::size_t skip = SIZE_MAX;
  std::size_t skipped = 0;
  [[nodiscard]] std::size_t size() const noexcept { return head.size() + tail.size() - skipped; }
  [[nodiscard]] const TypeEdge& at(std::size_t k) const noexcept {
    if (k < head.size()) return head[k];
    std::size_t j = k - head.size();
    if (j >= skip) j += skipped;
    return tail[tail.size() - 1 - j];
  }
};

// What a subtype row reads: the table's row, then what a build gained.
struct SubtypeParts {
  std::span<const TypeEdge> head;
  std::span<const TypeEdge> tail;
  [[nodiscard]] std::size_t size() const noexcept { return head.size() + tail.size(); }
  [[nodiscard]] const TypeEdge& at(std::size_t k) const noexcept {
    return k < head.size() ? head[k] : tail[k - head.size()];
  }
};

}  // namespace types_detail

/// The closure row of an element: a head ascending by target, then a tail
/// of later targets kept in descending order (read backwards), the element
/// itself left out when the tail holds it. Rows of a chain share their tail:
/// a link of a chain declared against its order reads the row above it
/// with one target more at the tail's end, and the members of a large cycle
/// read one row of the whole cycle, each leaving itself out. Most rows have
/// no tail, and then read as their head alone.
class ClosureRow : public TwoPieceRow<types_detail::ClosureParts> {
 public:
  ClosureRow() = default;
  ClosureRow(std::span<const TypeEdge> head) noexcept : TwoPieceRow(Parts{head, {}}) {}  // NOLINT: a row without a tail
  /// `tail` descending by target; `self`, when the tail holds it, is left out.
  ClosureRow(std::span<const TypeEdge> head, std::span<const TypeEdge> tail, ElementIdx self) noexcept
      : TwoPieceRow(Parts{head, tail}) {
    if (tail.empty()) return;
    const auto it = std::lower_bound(tail.begin(), tail.end(), self,
                                     [](const TypeEdge& edge, ElementIdx t) { return edge.target > t; });
    if (it != tail.end() && it->target == self) {
      parts_.skip = tail.size() - 1 - static_cast<std::size_t>(it - tail.begin());
      parts_.skipped = 1;
    }
  }

  [[nodiscard]] bool has_tail() const noexcept { return !parts_.tail.empty(); }
  /// The entry of `target`; null when absent.
  [[nodiscard]] const TypeEdge* find(ElementIdx target) const noexcept {
    const auto head = parts_.head;
    const auto in_head = std::lower_bound(head.begin(), head.end(), target,
                                          [](const TypeEdge& edge, ElementIdx t) { return edge.target < t; });
    if (in_head != head.end()) return in_head->target == target ? &*in_head : nullptr;
    const auto tail = parts_.tail;
    const auto it = std::lower_bound(tail.begin(), tail.end(), target,
                                     [](const TypeEdge& edge, ElementIdx t) { return edge.target > t; });
    if (it == tail.end() || it->target != target) return nullptr;
    if (parts_.skipped != 0 && tail.size() - 1 - static_cast<std::size_t>(it - tail.begin()) == parts_.skip) {
      return nullptr;
    }
    return &*it;
  }

 private:
  using Parts = types_detail::ClosureParts;
};

/// The supertype closure: per element its `ClosureRow`, from a layered
/// table of heads and a table of tails for the rows from `tails_from` on
/// (each tail stored descending, so that a row extends the tail of the row
/// it follows by writing at the end; rows of the tails may overlap).
class ClosureTable {
 public:
  ClosureTable() = default;
  ClosureTable(RangeTable<TypeEdge> heads) : heads_(std::move(heads)) {}           // NOLINT: rows without tails
  ClosureTable(LayeredRangeTable<TypeEdge> heads) : heads_(std::move(heads)) {}    // NOLINT
  ClosureTable(LayeredRangeTable<TypeEdge> heads, RangeTable<TypeEdge> tails, std::size_t tails_from)
      : heads_(std::move(heads)), tails_(std::move(tails)), tails_from_(tails_from) {}

  [[nodiscard]] ClosureRow row(std::uint64_t r) const noexcept {
    if (tails_.rows.empty() || r < tails_from_) return ClosureRow(heads_.row(r));
    return ClosureRow(heads_.row(r), tails_.row(r - tails_from_), static_cast<ElementIdx>(r));
  }
  [[nodiscard]] ClosureRow checked_row(std::uint64_t r) const {
    if (tails_.rows.empty() || r < tails_from_) return ClosureRow(heads_.checked_row(r));
    return ClosureRow(heads_.checked_row(r), index_range_row(tails_, r - tails_from_), static_cast<ElementIdx>(r));
  }
  [[nodiscard]] std::size_t row_count() const noexcept { return heads_.row_count(); }
  /// The entries stored (a shared tail counted once).
  [[nodiscard]] std::size_t value_count() const noexcept { return heads_.value_count() + tails_.values.size(); }
  /// The entries stored after the base's (a shared tail counted once).
  [[nodiscard]] std::size_t own_value_count() const noexcept {
    return heads_.own_rows().values.size() + tails_.values.size();
  }
  [[nodiscard]] const LayeredRangeTable<TypeEdge>& heads() const noexcept { return heads_; }
  [[nodiscard]] bool has_tails() const noexcept { return !tails_.rows.empty(); }
  /// The tails (row r - `tails_from()` is row r's) and the first row that
  /// may read one.
  [[nodiscard]] const RangeTable<TypeEdge>& tails() const noexcept { return tails_; }
  [[nodiscard]] std::size_t tails_from() const noexcept { return tails_from_; }
  [[nodiscard]] std::size_t base_row_count() const noexcept { return heads_.base_row_count(); }
  void freeze() {
    if (has_tails()) return;
    heads_.freeze();
  }
  /// The rows as one flat table of heads (a copy).
  [[nodiscard]] RangeTable<TypeEdge> flat() const {
    RangeTable<TypeEdge> table;
    table.rows.reserve(row_count());
    // The rows without tails are the heads' alone.
    const std::size_t heads_only = has_tails() ? std::min(tails_from_, row_count()) : row_count();
    heads_.append_flat_rows(table, 0, heads_only);
    for (std::size_t r = heads_only; r < row_count();) {
      // Rows past the tails' or with an empty tail are their heads alone:
      // read as stretches too.
      std::size_t to = r;
      while (to < row_count() && tails_.row(to - tails_from_).empty()) ++to;
      if (to > r) {
        heads_.append_flat_rows(table, r, to);
        r = to;
        continue;
      }
      const ClosureRow values = row(r);
      const auto start = static_cast<std::uint32_t>(table.values.size());
      const std::span<const TypeEdge> head = values.head();
      table.values.insert(table.values.end(), head.begin(), head.end());
      for (std::size_t k = head.size(); k < values.size(); ++k) table.values.push_back(values[k]);
      table.rows.push_back(RangeRow{start, static_cast<std::uint32_t>(table.values.size())});
      ++r;
    }
    return table;
  }
  /// Equal as the rows they read, whatever their layers.
  friend bool operator==(const ClosureTable& a, const ClosureTable& b) {
    if (a.row_count() != b.row_count()) return false;
    for (std::size_t r = 0; r < a.row_count(); ++r) {
      const ClosureRow x = a.row(r);
      const ClosureRow y = b.row(r);
      if (!std::equal(x.begin(), x.end(), y.begin(), y.end())) return false;
    }
    return true;
  }

 private:
  LayeredRangeTable<TypeEdge> heads_;
  RangeTable<TypeEdge> tails_;
  std::size_t tails_from_ = 0;
};

/// The row of `e` of a closure the index built (see
/// `LayeredRangeTable::checked_row`).
[[nodiscard]] inline ClosureRow index_range_row(const ClosureTable& table, std::uint64_t e) {
  return table.checked_row(e);
}

/// The subtype row of an element: the row the table holds and, for a base
/// row that gained subtypes in a build over that base, the gained subtypes
/// after it (they order after every subtype of the base row: a build's
/// elements come after its base's).
class SubtypeRow : public TwoPieceRow<types_detail::SubtypeParts> {
 public:
  SubtypeRow() = default;
  SubtypeRow(std::span<const TypeEdge> head) noexcept : TwoPieceRow(Parts{head, {}}) {}  // NOLINT: a row gaining nothing
  SubtypeRow(std::span<const TypeEdge> head, std::span<const TypeEdge> tail) noexcept
      : TwoPieceRow(Parts{head, tail}) {}

  /// What the build added after the table's row.
  [[nodiscard]] std::span<const TypeEdge> tail() const noexcept { return parts_.tail; }

 private:
  using Parts = types_detail::SubtypeParts;
};

/// The subtype table: per element its `SubtypeRow`, from a layered table
/// and, for the base rows that gain subtypes, the gained subtypes alone. A
/// build over a large layer whose library types (`Part`, a base feature)
/// gain a few subtypes reads the layer's rows in place: nothing of a base
/// row is copied.
class SubtypeTable {
 public:
  SubtypeTable() = default;
  SubtypeTable(RangeTable<TypeEdge> rows) : rows_(std::move(rows)) {}         // NOLINT: rows gaining nothing
  SubtypeTable(LayeredRangeTable<TypeEdge> rows) : rows_(std::move(rows)) {}  // NOLINT

  /// Base rows `gaining` (ascending, distinct, below the base's count) read
  /// their row followed by the row of `gained` at the same place.
  void set_gained(std::vector<std::uint32_t> gaining, RangeTable<TypeEdge> gained) {
    if (gaining.size() != gained.rows.size() || !std::is_sorted(gaining.begin(), gaining.end()) ||
        std::adjacent_find(gaining.begin(), gaining.end()) != gaining.end() ||
        (!gaining.empty() && gaining.back() >= rows_.base_row_count()) || !rows_.replaced_rows().empty()) {
      throw InternalError("SubtypeTable: gained subtypes of rows that are not distinct base rows");
    }
    gaining_ = std::move(gaining);
    gained_ = std::move(gained);
  }

  [[nodiscard]] SubtypeRow row(std::uint64_t r) const noexcept {
    if (gaining_.empty() || r >= rows_.base_row_count()) [[likely]] return SubtypeRow(rows_.row(r));
    if (const auto slot = gained_slot(r); slot < gaining_.size()) return SubtypeRow(rows_.row(r), gained_.row(slot));
    return SubtypeRow(rows_.row(r));
  }
  [[nodiscard]] SubtypeRow checked_row(std::uint64_t r) const {
    if (!gaining_.empty() && r < rows_.base_row_count()) {
      if (const auto slot = gained_slot(r); slot < gaining_.size()) {
        return SubtypeRow(rows_.checked_row(r), index_range_row(gained_, slot));
      }
    }
    return SubtypeRow(rows_.checked_row(r));
  }
  [[nodiscard]] std::size_t row_count() const noexcept { return rows_.row_count(); }
  [[nodiscard]] std::size_t value_count() const noexcept { return rows_.value_count() + gained_.values.size(); }
  [[nodiscard]] std::size_t base_row_count() const noexcept { return rows_.base_row_count(); }
  /// The rows without what base rows gained.
  [[nodiscard]] const LayeredRangeTable<TypeEdge>& rows() const noexcept { return rows_; }
  /// The base rows that gained subtypes, ascending.
  [[nodiscard]] const std::vector<std::uint32_t>& gaining_rows() const noexcept { return gaining_; }
  /// The rows a table over this one starts from: the layered table when no
  /// row gained subtypes (its base shared, nothing copied), else a flat copy.
  [[nodiscard]] LayeredRangeTable<TypeEdge> base_for_next() const {
    if (gaining_.empty()) return LayeredRangeTable<TypeEdge>::over(rows_);
    LayeredRangeTable<TypeEdge> flat_rows(flat());
    flat_rows.freeze();
    return LayeredRangeTable<TypeEdge>::over(flat_rows);
  }
  void freeze() {
    if (gaining_.empty()) rows_.freeze();
  }
  /// One flat table of every row.
  [[nodiscard]] RangeTable<TypeEdge> flat() const {
    if (gaining_.empty()) return rows_.flat();
    RangeTable<TypeEdge> table;
    table.rows.reserve(row_count());
    table.values.reserve(value_count());
    std::size_t r = 0;
    for (const std::uint32_t gaining : gaining_) {
      rows_.append_flat_rows(table, r, gaining);
      const SubtypeRow values = row(gaining);
      const auto start = static_cast<std::uint32_t>(table.values.size());
      table.values.insert(table.values.end(), values.begin(), values.end());
      table.rows.push_back(RangeRow{start, static_cast<std::uint32_t>(table.values.size())});
      r = std::size_t{gaining} + 1;
    }
    rows_.append_flat_rows(table, r, row_count());
    return table;
  }
  /// Equal as the rows they read, whatever their layers.
  friend bool operator==(const SubtypeTable& a, const SubtypeTable& b) {
    if (a.row_count() != b.row_count()) return false;
    for (std::size_t r = 0; r < a.row_count(); ++r) {
      const SubtypeRow x = a.row(r);
      const SubtypeRow y = b.row(r);
      if (!std::equal(x.begin(), x.end(), y.begin(), y.end())) return false;
    }
    return true;
  }

 private:
  [[nodiscard]] std::size_t gained_slot(std::uint64_t r) const noexcept {
    const auto it = std::lower_bound(gaining_.begin(), gaining_.end(), r);
    return it != gaining_.end() && *it == r ? static_cast<std::size_t>(it - gaining_.begin()) : gaining_.size();
  }

  LayeredRangeTable<TypeEdge> rows_;
  std::vector<std::uint32_t> gaining_;
  RangeTable<TypeEdge> gained_;
};

/// The row of `e` of a subtype table the index built (see
/// `LayeredRangeTable::checked_row`).
[[nodiscard]] inline SubtypeRow index_range_row(const SubtypeTable& table, std::uint64_t e) {
  return table.checked_row(e);
}

/// A typing or featuring type, with whether an implied relation gave it.
struct TypeEntry {
  ElementIdx type = 0;
  bool implied = false;
  friend constexpr auto operator<=>(const TypeEntry&, const TypeEntry&) = default;
};

/// An effective typing: the type and a value of its producer.
struct EffectiveTyping {
  ElementIdx type = 0;
  std::optional<std::uint32_t> extra;
  friend constexpr auto operator<=>(const EffectiveTyping&, const EffectiveTyping&) = default;
};

/// The operator of a type operand: its reference kind minus 15.
enum class TypeOperator : std::uint8_t { Unioning = 0, Intersecting = 1, Differencing = 2, Disjoining = 3 };

struct TypeOperand {
  std::uint32_t order_key = 0;
  TypeOperator op = TypeOperator::Unioning;
  ElementIdx operand = 0;
  friend constexpr auto operator<=>(const TypeOperand&, const TypeOperand&) = default;
};

/// One end-feature entry of a type: its position and three values.
struct EndFeatureEntry {
  std::uint32_t index = 0;
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  std::uint32_t third = 0;
  friend constexpr auto operator<=>(const EndFeatureEntry&, const EndFeatureEntry&) = default;
};

/// The answer of a qualified-name lookup of a library anchor: one element,
/// none, or several (ascending, distinct).
struct QualifiedNameLookup {
  enum class Tag : std::uint32_t { Found = 0, NotFound = 1, Ambiguous = 2 };
  Tag tag = Tag::NotFound;
  ElementIdx element = 0;
  std::vector<ElementIdx> candidates;

  [[nodiscard]] std::optional<ElementIdx> unique() const noexcept {
    return tag == Tag::Found ? std::optional<ElementIdx>(element) : std::nullopt;
  }
  friend bool operator==(const QualifiedNameLookup&, const QualifiedNameLookup&) = default;
};
using AnchorLookup = QualifiedNameLookup;

struct TypeIndex {
  std::optional<ElementIdx> anything;  ///< "Base::Anything"
  QualifiedNameLookup binary_link;     ///< "Links::BinaryLink"
  QualifiedNameLookup occurrence;      ///< "Occurrences::Occurrence"
  QualifiedNameLookup self_link;       ///< "Links::SelfLink"
  QualifiedNameLookup happens_link;    ///< "Occurrences::HappensLink"
  QualifiedNameLookup action;          ///< "Actions::Action"
  /// Per element every element it reaches through specialization edges
  /// (itself left out), ascending by target.
  ClosureTable supertype_closure;
  lower::LayeredRows<std::uint8_t> on_cycle;
  lower::LayeredRows<std::uint8_t> closed_cycle;
  LayeredRangeTable<TypeEntry> typings;
  LayeredRangeTable<TypeEdge> direct_supertype_edges;
  /// Per element its direct supertypes in the order their relations come
  /// (references, then implied relations), each once.
  LayeredRangeTable<ElementIdx> direct_supertypes;
  SubtypeTable subtype_edges;
  LayeredRangeTable<EffectiveTyping> effective_typings;
  LayeredRangeTable<TypeEntry> featuring_types;
  lower::LayeredRows<std::uint8_t> var_feature_members;
  LayeredRangeTable<TypeOperand> type_operands;
  lower::LayeredRows<std::uint32_t> owned_end_counts;
  lower::LayeredRows<std::uint32_t> end_counts;
  LayeredRangeTable<EndFeatureEntry> end_features;
  lower::LayeredRows<std::uint8_t> variant_members;

  /// The flags of `target` in `element`'s closure row; none when absent.
  [[nodiscard]] std::optional<std::uint8_t> closure_flags(ElementIdx element, ElementIdx target) const noexcept;
  /// Whether `element`'s closure holds `target` with one of the bits of `mask`.
  [[nodiscard]] bool closure_has(ElementIdx element, ElementIdx target, std::uint8_t mask) const noexcept {
    const auto flags = closure_flags(element, target);
    return flags && (*flags & mask) != 0;
  }
  /// `sub` equals `sup`, or reaches it through any specialization edge.
  [[nodiscard]] bool conforms(ElementIdx sub, ElementIdx sup) const noexcept {
    return sub == sup || closure_has(sub, sup, specialization_flags::kAny);
  }
};

/// Whether the row holds `target` with bit `selector` (0 to 3) of its flags;
/// false for a row out of range or malformed, or an absent target.
[[nodiscard]] bool range_row_contains(const LayeredRangeTable<TypeEdge>& table, std::uint64_t row, ElementIdx target,
                                      std::uint8_t selector) noexcept;
[[nodiscard]] bool range_row_contains(const ClosureTable& table, std::uint64_t row, ElementIdx target,
                                      std::uint8_t selector) noexcept;
[[nodiscard]] bool range_row_contains(const RangeTable<TypeEdge>& table, std::uint64_t row, ElementIdx target,
                                      std::uint8_t selector) noexcept;

}  // namespace velmar::sysml_resolution::index
