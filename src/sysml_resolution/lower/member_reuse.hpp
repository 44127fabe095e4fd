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

#include <algorithm>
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

/// What the lowering of a package's member reads and leaves of its owner's
/// working state: the owner's then-source candidate, last plain member and
/// last child (element indexes from the root element's first row, or
/// `kNone`), its feature and anonymous counters and those of its
/// references, connections, ends, quantities and elements. `blocked` when
/// the member cannot be lowered on its own: a metadata prefix or a
/// membership waits for it, or its owner holds state of another kind.
struct OwnerState {
  static constexpr std::uint32_t kNone = UINT32_MAX;
  std::uint32_t then_candidate = kNone;
  std::uint32_t last_member = kNone;
  std::uint32_t last_child = kNone;
  std::uint32_t feature_counter = 0;
  std::vector<std::pair<AnonymousSlot, std::uint32_t>> anonymous;
  std::vector<std::pair<ReferenceKind, std::uint32_t>> references;
  /// Connections, elements, quantities, ends.
  std::array<std::optional<std::uint32_t>, 4> counters{};
  bool blocked = false;
  friend bool operator==(const OwnerState&, const OwnerState&) = default;
};

/// One member of a package inside a root element (at any depth), as a
/// laid-out lowering made it: its span (the offset from the root element's
/// first byte), its owner (from the root element's first row), where its
/// rows begin and end in the root element's walk and in its share of the
/// two passes after the walk (each from where that block begins), its
/// owner's state before and after it, and the index one past the last
/// member noted inside it (members are noted in text order, outer first).
/// A change inside it lowers it alone and copies the rest
/// (`relower_changed_member`). Only members whose text holds a body are
/// noted (every member around another has one): a change inside one
/// without lowers the noted member around it.
struct NestedMember {
  std::uint32_t offset = 0;
  std::uint32_t len = 0;
  std::uint32_t owner = 0;
  std::uint32_t inner_end = 0;
  BlockMark walk_begin;
  BlockMark walk_end;
  BlockMark ranges_begin;
  BlockMark ranges_end;
  BlockMark ports_begin;
  BlockMark ports_end;
  OwnerState before;
  OwnerState after;
  friend bool operator==(const NestedMember&, const NestedMember&) = default;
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
  /// Per root element, the members of its packages (empty for a root
  /// element left out of a subset).
  std::vector<std::vector<NestedMember>> nested;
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

/// The rows of a whole lowering laid out by `layout`, cut at members of
/// the packages of its root element `root` (`members`: indexes into
/// `layout.nested[root]`, ascending, none inside another): with `live`
/// false every row but theirs (a member layer's frozen rows), with `live`
/// true theirs alone, each as `keep_root_elements` keeps rows (indexes
/// moved, texts and paths interned again in the whole lowering's order,
/// every position, parser record and ordinal the whole text's). The live
/// rows name the rows outside them that they read (their owner) through
/// `LoweredDocument::outside`, as rows of the frozen cut. Joined one after
/// the other as rows of one document (the live ones continuing the frozen
/// ones' document, `join_onto_finished`), the two are the whole lowering's
/// rows. The layout's marks are the root elements' blocks; its noted
/// members are those of the other root elements (frozen), or (live) those
/// inside the live members, from where the live rows' blocks begin.
/// The root elements `whole_roots` (ordinals, ascending, not `root`) are
/// live whole beside the members: their blocks are the live rows' too,
/// and no noted member of theirs is kept.
/// None when a frozen row names a live one, a live reference names a
/// reference outside them, or a bare metadata prefix waits between root
/// elements.
Lowered<std::optional<LaidOutDocument>> keep_package_members(const LoweredDocument& whole, const MemberLayout& layout,
                                                            std::uint32_t root, std::span<const std::uint32_t> members,
                                                            bool live, std::span<const std::uint32_t> whole_roots = {});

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

/// `relower_changed_root` for a change inside one member of a package (at
/// any depth) of the changed root element: that member is lowered afresh,
/// every other row copied and moved, the enclosing elements' spans grown
/// by the change. Equal, with its layout, to the whole lowering; none when
/// the layout does not allow it (no such member noted, its owner's state
/// after it not the same as before the change, a row outside it naming one
/// of its rows).
Lowered<std::optional<LaidOutDocument>> relower_changed_member(const LoweredDocument& before,
                                                              const MemberLayout& layout,
                                                              const SharedParsedSource& source, std::uint8_t dialect,
                                                              const syntax::RootChange& change);

/// `relower_changed_member` over the live rows of a cut of the lowering
/// of the text before (`keep_package_members` with `live`, or this, laid
/// out by `layout`, which notes the members inside the live ones): the
/// member the change lies in, inside a live member, is lowered afresh and
/// the other live rows copied and moved; no row outside the live ones is
/// lowered or copied. Equal, with its layout, to `keep_package_members` of
/// the whole lowering of `source` with the same live members (moved past
/// the change). None when the layout does not allow it (as
/// `relower_changed_member`, or the change lies in a live member but in no
/// member inside it) or the changed member lowers to more or fewer
/// elements (the rows outside are named past the live rows' count).
Lowered<std::optional<LaidOutDocument>> relower_changed_live_member(const LoweredDocument& before,
                                                                   const MemberLayout& layout,
                                                                   const SharedParsedSource& source,
                                                                   std::uint8_t dialect,
                                                                   const syntax::RootChange& change);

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
// `mark` from where `base` begins.
BlockMark relative_mark(const BlockMark& mark, const BlockMark& base);
// The owner's state, element indexes from `base`.
OwnerState owner_state(const LoweredModel& model, ElementIdx owner, ElementIdx base);
// Sets the owner's state to `state` (element indexes from `base`).
void restore_owner_state(LoweredModel& model, ElementIdx owner, ElementIdx base, const OwnerState& state);
// The pass over [from, to) made in pieces split where the members noted in
// `members` begin and end (their walk marks from `walk_base`), each
// member's marks in the pass noted (from `pass_base`) in `ranges` or
// `ports` as `ranges_pass` says.
template <class Pass>
Status split_pass(LoweredModel& model, const MemberLayout& layout, std::span<NestedMember> members,
                  ElementIdx walk_base, const BlockMark& pass_base, ElementIdx from, ElementIdx to, bool ranges_pass,
                  Pass&& pass);
}  // namespace document_impl

/// Notes the members of a root element's packages while it is walked.
struct NestedLog {
  std::vector<NestedMember>* members = nullptr;
  const MemberLayout* layout = nullptr;
  BlockMark base;
  std::uint32_t root_offset = 0;
  std::vector<std::uint32_t> open;
};

namespace document_impl {
template <class Pass>
Status split_pass(LoweredModel& model, const MemberLayout& layout, std::span<NestedMember> members,
                  ElementIdx walk_base, const BlockMark& pass_base, ElementIdx from, ElementIdx to, bool ranges_pass,
                  Pass&& pass) {
  std::vector<ElementIdx> cuts;
  cuts.reserve(2 * members.size() + 2);
  cuts.push_back(from);
  for (const NestedMember& m : members) {
    cuts.push_back(walk_base + m.walk_begin.rows[0]);
    cuts.push_back(walk_base + m.walk_end.rows[0]);
  }
  cuts.push_back(to);
  std::sort(cuts.begin(), cuts.end());
  cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
  std::vector<BlockMark> at(cuts.size());
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    at[i] = relative_mark(block_mark(model, layout), pass_base);
    if (i + 1 < cuts.size()) {
      if (Status s = pass(cuts[i], cuts[i + 1]); !s.ok()) return s;
    }
  }
  const auto mark_at = [&](ElementIdx e) {
    return at[static_cast<std::size_t>(std::lower_bound(cuts.begin(), cuts.end(), e) - cuts.begin())];
  };
  for (NestedMember& m : members) {
    (ranges_pass ? m.ranges_begin : m.ports_begin) = mark_at(walk_base + m.walk_begin.rows[0]);
    (ranges_pass ? m.ranges_end : m.ports_end) = mark_at(walk_base + m.walk_end.rows[0]);
  }
  return Status::success();
}
}  // namespace document_impl

}  // namespace velmar::sysml_resolution::lower
