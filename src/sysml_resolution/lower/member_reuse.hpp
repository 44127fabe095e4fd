#pragma once

// Lowering a document again after a change inside one of its root
// elements, reusing the rows of every other root element.
//
// A whole lowering lays a document out in blocks: the rows each root
// element makes while its tree is walked (in root order), then the range
// elements of each root element's multiplicities, then the conjugated port
// definitions of each root element's port definitions. `MemberLayout`
// records where each block begins in every table, and every id the two
// interners answered, in call order. A root element's rows depend only on
// its own tree and on what the interners, the row counts and the anonymous
// ordinals of root elements were when its blocks began; so a lowering of
// the changed text lowers the changed element's blocks afresh and copies
// every other block: element and reference indexes moved by the rows the
// blocks before it gained or lost, positions at or after the change moved
// by the change's bytes and lines, texts and paths interned again in the
// order the log gives (so each gets the id the whole lowering gives it),
// and the anonymous ordinals of root elements counted again. The result is
// the whole lowering of the new text, row for row, with the same pools;
// anything that does not fit that picture (a row that names the changed
// element from another block, a bare metadata prefix waiting across the
// changed element's bounds, a text or path the log did not hand out) gives
// up, and the caller lowers the whole text.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "lower/model.hpp"
#include "lower/multiplicity_bounds.hpp"
#include "velmar/sysml_resolution/syntax/parsed_source.hpp"

namespace velmar::sysml_resolution::lower {

/// The number of tables of `LoweredTables` (`for_each_lowered_table`).
inline constexpr std::size_t kLoweredTableCount = 23;

/// Where one block of a lowering begins: the row count of every table (in
/// `for_each_lowered_table` order) and the lengths of the two logs.
struct BlockMark {
  std::array<std::uint32_t, kLoweredTableCount> rows{};
  std::uint32_t texts = 0;
  std::uint32_t paths = 0;
  friend bool operator==(const BlockMark&, const BlockMark&) = default;
};

/// The blocks of a document's lowering, in the order they were made: for
/// each of the `roots` root elements its walk, then for each its
/// multiplicity ranges, then for each its conjugated port definitions, and
/// the end (3 * roots + 1 marks). `pending` says, before each root element
/// and after the last, whether a bare metadata prefix was waiting for the
/// next element.
struct MemberLayout {
  std::uint32_t roots = 0;
  std::vector<BlockMark> marks;
  std::vector<std::uint8_t> pending;
  std::vector<TextId> texts;  ///< the id of every text interned, in call order
  std::vector<PathId> paths;  ///< the id of every path interned, in call order
  friend bool operator==(const MemberLayout&, const MemberLayout&) = default;
};

/// A document's lowering with its layout.
struct LaidOutDocument {
  LoweredDocument document;
  MemberLayout layout;
};

/// `parse_and_lower_document` that also records the layout.
Lowered<LaidOutDocument> lower_document_laid_out(const SharedParsedSource& source, std::uint8_t dialect);

/// The lowering of `source` (the parse of a text that `change` made from
/// the text `before` was lowered from) with the blocks of every root
/// element but the changed one taken from `before`; equal, with its layout,
/// to `lower_document_laid_out(source, dialect)`. None when the blocks do
/// not allow it (the caller then lowers the whole text); a lowering failure
/// of the changed element is passed on.
Lowered<std::optional<LaidOutDocument>> relower_changed_root(const LoweredDocument& before,
                                                            const MemberLayout& layout,
                                                            const SharedParsedSource& source, std::uint8_t dialect,
                                                            const syntax::RootChange& change);

/// The rows of the root elements `kept` (ordinals, ascending) of a whole
/// lowering laid out by `layout`, as that lowering made them: their blocks
/// in its order, element and reference indexes moved to where the kept
/// blocks begin, texts and paths interned again in its order, every
/// position, parser record and anonymous ordinal the whole text's (the
/// blocks of the others are left empty in the layout). Two such subsets
/// that split the root elements, one joined after the other as rows of one
/// document, are the whole lowering's rows, block for block (the member
/// layer's frozen root elements and the build's live ones). None when a
/// kept block names a row of a left-out one, or a bare metadata prefix
/// waits between root elements.
Lowered<std::optional<LaidOutDocument>> keep_root_elements(const LoweredDocument& whole, const MemberLayout& layout,
                                                          std::span<const std::uint32_t> kept);

/// `keep_root_elements(whole, layout', kept)` of the whole lowering of
/// `source` (the parse of a text that `change` made from the text before),
/// made from `before`, the rows of the same root elements of the text
/// before (`keep_root_elements` of its lowering, or this, laid out by
/// `layout`): the changed root element, which must be among `kept`, is
/// lowered afresh, the other kept ones' blocks are copied and moved, and
/// no other root element is lowered or copied. None when the blocks do not
/// allow it (as `relower_changed_root`), or the changed root element
/// lowers to an anonymous root element (its ordinal counts the root
/// elements left out); a lowering failure of the changed element is passed
/// on.
Lowered<std::optional<LaidOutDocument>> relower_kept_root_elements(const LoweredDocument& before,
                                                                  const MemberLayout& layout,
                                                                  const SharedParsedSource& source,
                                                                  std::uint8_t dialect,
                                                                  const syntax::RootChange& change,
                                                                  std::span<const std::uint32_t> kept);

/// Where two lowerings first differ ("table elements, row 12", "text pool",
/// "layout"); none when they are equal.
[[nodiscard]] std::optional<std::string> first_lowering_difference(const LaidOutDocument& a,
                                                                   const LaidOutDocument& b);

namespace document_impl {
// The pieces of `lower_document` the reuse runs on the changed element.
Status lower_root_member(LoweredModel& model, DocumentIdx document,
                         const sysml_parser::Node<sysml_parser::RootElement>& root);
Status lower_multiplicity_ranges(LoweredModel& model, DocumentIdx document, MultiplicityBoundScope& bounds,
                                 ElementIdx first, ElementIdx end);
void reserve_lowering(LoweredModel& model, std::size_t records, std::size_t text_bytes);
void link_first_members(LoweredModel& model, DocumentIdx document, ElementIdx first);
Status lower_conjugated_port_definitions(LoweredModel& model, DocumentIdx document, ElementIdx first, ElementIdx end);
// Where the next block of a lowering begins.
BlockMark block_mark(const LoweredModel& model, const MemberLayout& layout);
}  // namespace document_impl

}  // namespace velmar::sysml_resolution::lower
