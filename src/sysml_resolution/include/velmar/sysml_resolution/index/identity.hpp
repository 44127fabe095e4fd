#pragma once

// Element identities: every element's stable text identity, made of its
// document's URI and, for each element down its owner chain, the element's
// kind name, its name (or an unnamed marker) and an ordinal that separates
// siblings of one kind and name:
//
//   element/v1 L(uri) ":" uri  then per element  L(kind) ":" kind
//   ("n" L(name) ":" name | "m" | "a")  L(ordinal) ":" ordinal
//
// The index keeps no texts: per element the length of its identity, a hash
// table of elements by identity (the lowest of each text, with a chain to
// the others), and the rank order of the publication (elements sorted
// byte-wise by identity, ties by index), from which `ElementOrdinal`s come.
// Texts are written again from the model when a query needs one.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/common/siphash.hpp"
#include "velmar/sysml_resolution/index/library_base.hpp"
#include "velmar/sysml_resolution/index/storage.hpp"
#include "velmar/sysml_resolution/lower/model.hpp"

namespace velmar::sysml_resolution::index {

using lower::ElementIdx;

inline constexpr std::string_view kIdentityPrefix = "element/v1";
/// The rank of an element without one.
inline constexpr std::uint32_t kNoRank = 0xFFFFFFFFu;

struct IdentityIndex {
  /// Per element, its rank among the named siblings of its owner, document,
  /// kind and name (0 for unnamed elements).
  std::vector<std::uint32_t> sibling_ordinals;
  /// Per element, 1 when no other element has its path of names.
  std::vector<std::uint8_t> unique_paths;
  /// Per element, the next higher element with the same identity text.
  std::vector<std::optional<ElementIdx>> same_identity;
  /// Per element, the byte length of its identity text.
  std::vector<std::uint32_t> identity_lengths;
  /// The elements sorted by identity text: the ordinal table (element
  /// ordinal o names `order[o - 1]`).
  std::vector<ElementIdx> order;
  /// Per element its position in `order`: the rank table.
  std::vector<std::uint32_t> rank;

  /// The identity lookup: the lowest element of each identity text, hashed
  /// by the text under `lookup_key`. On a library base it holds the
  /// workspace's texts only and `library_lookup` the library's, read in
  /// place (no text is in both: the URIs differ).
  lower::IdHashIndex lookup;
  std::shared_ptr<const lower::IdHashIndex> library_lookup;
  common::SipKey lookup_key;

  /// The texts both lookups hold.
  [[nodiscard]] std::size_t lookup_size() const noexcept {
    return lookup.size() + (library_lookup ? library_lookup->size() : 0);
  }
};

/// Builds the index. `InvalidStorage` for an owner that is out of range, not
/// below its member or in another document, an unusable name, an unnamed
/// element without an anonymous ordinal, or a root in a missing document;
/// `Capacity` when a count or the identity texts pass 32 bits.
[[nodiscard]] Indexed<IdentityIndex> index_identities(const lower::FrozenLoweredModel& model);
/// The same on a library base. An identity starts with its document's URI,
/// so no workspace element shares a text, a sibling key or a path class with
/// a library element: the library's ordinals, path marks, chains and
/// lengths stand, the lookup takes the workspace's texts beside the
/// library's, and the order places each workspace document's elements (a
/// run of their own) among the library documents' runs by URI, which moves
/// the ranks of the library elements after them.
[[nodiscard]] Indexed<IdentityIndex> index_identities(const lower::FrozenLoweredModel& model,
                                                      const LibraryBase& library);

/// Which tables `index_identities` makes.
enum class IdentityTables : std::uint8_t {
  All,
  /// The ranks and the lookup key alone, as a build read only by its
  /// checks and their report keeps them: no ordinals, path marks, chains,
  /// lengths, order or lookup (the same ranks, and the same failures).
  RanksOnly,
};
[[nodiscard]] Indexed<IdentityIndex> index_identities(const lower::FrozenLoweredModel& model,
                                                      const LibraryBase& library, IdentityTables tables);

/// The lowest element with exactly this identity, then the rest of its
/// chain ascending; empty when none.
[[nodiscard]] std::vector<ElementIdx> find_elements_by_identity(const IdentityIndex& index,
                                                                const lower::FrozenLoweredModel& model,
                                                                std::string_view identity);
/// The identity text of an element; none out of range or when it cannot be
/// written.
[[nodiscard]] std::optional<std::string> element_identity_text(const IdentityIndex& index,
                                                               const lower::FrozenLoweredModel& model, ElementIdx e);
/// Appends the element's full identity text; false (`InvalidStorage`) when
/// it cannot be written (the owner chain is walked at most n steps).
[[nodiscard]] bool write_identity_text(const lower::FrozenLoweredModel& model,
                                       const std::vector<std::uint32_t>& sibling_ordinals, ElementIdx e,
                                       std::string& buffer);
/// Appends the element's own segment.
[[nodiscard]] bool append_identity_segment(const lower::FrozenLoweredModel& model, ElementIdx e,
                                           const std::vector<std::uint32_t>& sibling_ordinals, std::string& buffer);
/// Byte-wise order of identity texts, a prefix first.
[[nodiscard]] inline bool identity_text_less(std::string_view a, std::string_view b) noexcept { return a < b; }

/// The ordinal of an element: rank + 1, or none without a rank.
[[nodiscard]] std::optional<std::uint32_t> ordinal_of(const IdentityIndex& index, ElementIdx e) noexcept;
/// The element an ordinal names; none for 0 or past the ordinal table.
[[nodiscard]] std::optional<ElementIdx> element_of_ordinal(const IdentityIndex& index, std::uint32_t ordinal) noexcept;

}  // namespace velmar::sysml_resolution::index
