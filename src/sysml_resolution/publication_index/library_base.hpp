#pragma once

// The library part of a build on a library stratum. Such a build registers
// the stratum's documents first, so its model holds the library's elements,
// references, documents and the rows of every lowered table as a prefix,
// in the library build's order, with the same text and path ids; and the
// library never refers to a workspace element. Every row the library's own
// index holds for a library element is therefore final in the build on the
// stratum, except the rows that collect across elements (the root, reverse
// tables, tables of all documents), which take the library's entries and
// add the workspace's.
//
// A `LibraryBase` points at the library's frozen publication index; the
// index builders that accept one take the library's rows from it and
// compute only the rows of the workspace (positions at or above the
// library's counts). A row of a library element that a workspace element
// would change is a broken invariant and throws `InternalError`. An empty
// base (no stratum, or a summary made by hand) computes everything.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "publication_index/name_map.hpp"
#include "resolve/type_index.hpp"

namespace velmar::sysml_resolution::lower {
struct FrozenLoweredModel;
}

namespace velmar::sysml_resolution::index {

struct PublicationIndex;

struct LibraryBase {
  /// The library's own publication index, frozen; null for an empty base.
  /// Tables a build shares instead of copying keep it alive.
  std::shared_ptr<const PublicationIndex> index;
  std::uint32_t elements = 0;
  std::uint32_t references = 0;
  std::uint32_t documents = 0;

  [[nodiscard]] explicit operator bool() const noexcept { return index != nullptr; }
};

/// The library rows a build on a base computed again: rows whose inputs in
/// the build are not the library's own. Name resolution on a library's seed
/// may give a library scope other inherited members than the library's own
/// build did (it sees the library's final relationships from the start), so
/// a library element's member row stands only where the build's member
/// tables agree with the library's; what reads member rows (first-of-name
/// flags, the contextual pass, function signatures) follows the rows that
/// changed.
struct LibraryRowChanges {
  /// The library elements whose member row differs from the library's,
  /// ascending.
  std::vector<std::uint32_t> member_rows;
  /// How many workspace elements took their member row from the build
  /// before (see `build_member_rows`).
  std::size_t kept_member_rows = 0;
  /// Whether the workspace elements' member rows are the build before's
  /// but those of `gathered_member_rows` (ascending), gathered again.
  bool member_rows_kept = false;
  std::vector<std::uint32_t> gathered_member_rows;
  /// Of the representatives whose inherited rows those rows read, how many
  /// were known the build before's by the origin of their rows, and how
  /// many were compared with it.
  std::size_t representatives_by_origin = 0;
  std::size_t representatives_compared = 0;
  /// The text ids of the build before as this build numbers them, once the
  /// member rows made them (each step that reads the build before reads
  /// them; none when its texts do not stand on the same library texts).
  std::optional<NameMap> previous_names;
  bool previous_names_made = false;
};

/// The base of `model` on the library's index: empty unless the model holds
/// at least the library's documents (the same URIs, in order), text and path
/// ids, and at least the rows of each lowered table of the library. The
/// caller states that the library part of the model is the library's (the
/// stratum seed matches the model).
[[nodiscard]] LibraryBase library_base_of(std::shared_ptr<const PublicationIndex> library,
                                          const lower::FrozenLoweredModel& model);

/// The part of `base` the type index reads: the library's resolved model and
/// counts (empty for an empty base).
/// The base `index` was built on: the library's index and its counts (the
/// prefix of every table that is the library's); empty when it was built
/// on none.
[[nodiscard]] LibraryBase library_base_built_on(const PublicationIndex& index);
[[nodiscard]] TypeIndexBase type_index_base(const LibraryBase& base);

/// Whether a build on `a` and one on `b` read the same library rows: the
/// same index, or two copies of one whose rows only moved to other bytes of
/// their texts (a member layer moved past an edit, each keystroke a new
/// copy), which still share the resolution's member rows and hold as many
/// elements. What a build takes from the build before by element (member
/// rows, first-of-name marks) stands on either.
[[nodiscard]] bool same_library_rows(const PublicationIndex* a, const PublicationIndex* b) noexcept;

}  // namespace velmar::sysml_resolution::index
