#pragma once

// Element identities: every element's stable text identity, made of its
// document's URI and, for each element down its owner chain, the element's
// kind name, its name (or an unnamed marker) and an ordinal that separates
// siblings of one kind and name:
//
//   element/v1 L(uri) ":" uri  then per element  L(kind) ":" kind
//   ("n" L(name) ":" name | "m" | "a")  L(ordinal) ":" ordinal
//
// The index keeps no texts: per element its sibling ordinal (which the
// texts hold) and the rank order of the publication (elements sorted
// byte-wise by identity, ties by index), from which `ElementOrdinal`s come.
// An index built on a library or a layer reads its base's ordinals, order
// and ranks in place: a document's elements are one run of the order, so
// the base's runs stand, each moved by one amount (the build's documents
// placed among the base's by URI), and only the build's own elements get
// rows of their own.
// The lookup of elements by identity text (a hash table of the lowest
// element of each text, with a chain to the others, and the texts'
// lengths) is read by the language server's identity requests alone, so it
// is made when first read, once. Texts are written again from the model
// when a query needs one.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/common/siphash.hpp"
#include "publication_index/library_base.hpp"
#include "velmar/sysml_resolution/core/storage.hpp"
#include "lower/layered_rows.hpp"
#include "lower/model.hpp"

namespace velmar::sysml_resolution::index {

using lower::ElementIdx;

inline constexpr std::string_view kIdentityPrefix = "element/v1";
/// The rank of an element without one.
inline constexpr std::uint32_t kNoRank = 0xFFFFFFFFu;

/// The lookup of elements by identity text; made on first use.
struct IdentityLookup;
/// The root elements of a document's run of the order; made on first use.
struct ContinuedRootsMemo;
/// The index's document runs by counted URI, as an index over it places its
/// own runs among them; made on first use.
struct DocumentRunsMemo;

struct IdentityIndex {
  /// Per element, its rank among the named siblings of its owner, document,
  /// kind and name (0 for unnamed elements). On a base the base's rows are
  /// its table's, read in place.
  lower::LayeredRows<std::uint32_t> sibling_ordinals;

  /// A run of the order: `size` positions from `start`, read from the
  /// ranked base's order from its position `from` on, or (`own`) from
  /// `order_rows` from `from` on.
  struct OrderRun {
    std::uint32_t start = 0;
    std::uint32_t size = 0;
    std::uint32_t from = 0;
    bool own = false;
  };

  /// The number of elements ranked (the model's).
  std::uint32_t element_count = 0;
  /// Whether the order is kept (not for an index of the ranks alone).
  bool ordered = true;
  /// The index whose order and ranks this one places its own among (null:
  /// `order_rows` and `rank_rows` are the whole tables), and its elements'
  /// count: elements below it are ranked by it.
  std::shared_ptr<const IdentityIndex> ranked;
  std::uint32_t ranked_elements = 0;
  /// Over a ranked base, the order's runs by position, and those of them
  /// read from the base, by base position. A base document that this
  /// index continues with root elements of its own is several runs: the
  /// base's root subtrees between two later ones, read in place (each
  /// moved by what the later subtrees before it hold), and the later
  /// subtrees, runs of this index's own.
  std::vector<OrderRun> runs;
  std::vector<std::uint32_t> base_runs;
  /// The elements sorted by identity text: the ordinal table (element
  /// ordinal o names the element at position o - 1); over a base, the
  /// elements of the runs of its own.
  std::vector<ElementIdx> order_rows;
  /// Per element its position in the order: the rank table; over a base,
  /// that of the elements from `ranked_elements` on.
  std::vector<std::uint32_t> rank_rows;
  /// The root elements of the document that a build on this index
  /// continues, with their places in its run, made when that build first
  /// asks (every build on this index that continues the document reads
  /// them, none walks the document's run).
  std::shared_ptr<ContinuedRootsMemo> continued_roots;
  /// This index's runs of one document each, by counted URI, with their
  /// starts in its order: made when the first build on this index asks
  /// (every build on it places its own runs among them).
  std::shared_ptr<DocumentRunsMemo> document_runs;
  /// The number of ranked bases under this index.
  std::uint32_t depth = 0;

  /// The element at position `p` of the order; none past it or without
  /// the order.
  [[nodiscard]] std::optional<ElementIdx> element_at(std::uint32_t p) const noexcept;
  /// The position of element `e` in the order (`kNoRank` without one).
  [[nodiscard]] std::uint32_t rank_of(ElementIdx e) const noexcept;
  /// The number of positions of the order (0 without the order).
  [[nodiscard]] std::uint32_t ordinal_count() const noexcept { return ordered ? element_count : 0; }

  /// The key the lookup hashes texts under.
  common::SipKey lookup_key;
  /// The lookup of this index's own elements (from `first` on), made when
  /// first read; none for an index of the ranks alone.
  std::shared_ptr<IdentityLookup> lookup;
  /// On a library base, the library's identities: its elements' texts are
  /// looked up there (no text is in both: the URIs differ).
  std::shared_ptr<const IdentityIndex> library;
  /// The first element of this index's own (the library's element count).
  std::uint32_t first = 0;
};

/// The order and the ranks as flat tables (per position its element, per
/// element its rank), as checks of the index compare them; the order is
/// empty for an index of the ranks alone.
[[nodiscard]] std::vector<ElementIdx> identity_order(const IdentityIndex& index);
[[nodiscard]] std::vector<std::uint32_t> identity_ranks(const IdentityIndex& index);

/// Builds the index. `InvalidStorage` for an owner that is out of range, not
/// below its member or in another document, an unusable name, an unnamed
/// element without an anonymous ordinal, or a root in a missing document;
/// `Capacity` when a count or the identity texts pass 32 bits.
[[nodiscard]] Indexed<IdentityIndex> index_identities(const lower::FrozenLoweredModel& model);
/// The same on a library base. An identity starts with its document's URI,
/// so no workspace element shares a text, a sibling key or a path class with
/// a library element: the library's ordinals stand, the lookup of the
/// workspace's texts defers the library's to the library's lookup, and the
/// order places each workspace document's elements (a
/// run of their own) among the library documents' runs by URI, which moves
/// the ranks of the library elements after them.
[[nodiscard]] Indexed<IdentityIndex> index_identities(const lower::FrozenLoweredModel& model,
                                                      const LibraryBase& library);

/// Which tables `index_identities` makes.
enum class IdentityTables : std::uint8_t {
  All,
  /// The ranks and the lookup key alone, as a build read only by its
  /// checks and their report keeps them: no ordinals, order or lookup (the
  /// same ranks, and the same failures).
  RanksOnly,
};
[[nodiscard]] Indexed<IdentityIndex> index_identities(const lower::FrozenLoweredModel& model,
                                                      const LibraryBase& library, IdentityTables tables);

/// The same for a model that continues document `continued` of the base
/// (the base's elements, then the build's, some of them later root
/// elements of that document and what they own): the base's ordinals
/// stand, the document's order is the base's run of it with the later root
/// elements' subtrees placed among its root elements' subtrees, and the
/// lookup of the base's texts is the base's. Equal to `index_identities`
/// over the whole model, which it falls back to when a later root element's
/// segment is one the base holds or the base keeps no order.
[[nodiscard]] Indexed<IdentityIndex> index_continued_identities(const lower::FrozenLoweredModel& model,
                                                                const LibraryBase& base, lower::DocumentIdx continued,
                                                                IdentityTables tables);

/// The lowest element with exactly this identity, then the rest of its
/// chain ascending; empty when none. The first call on an index makes its
/// lookup (thread-safe); `model` is the one the index was built over (or
/// one over it: the library's elements are the same in both).
[[nodiscard]] std::vector<ElementIdx> find_elements_by_identity(const IdentityIndex& index,
                                                                const lower::FrozenLoweredModel& model,
                                                                std::string_view identity);
/// The identity text of an element; none out of range or when it cannot be
/// written.
[[nodiscard]] std::optional<std::string> element_identity_text(const IdentityIndex& index,
                                                               const lower::FrozenLoweredModel& model, ElementIdx e);

/// The lookup's tables per element of the whole model (the library's
/// elements from the library's lookup), as checks of the index read them;
/// empty for an index of the ranks alone. Each makes the lookup when it is
/// not made yet.
/// Per element, the next higher element with the same identity text.
[[nodiscard]] std::vector<std::optional<ElementIdx>> same_identity_chains(const IdentityIndex& index,
                                                                         const lower::FrozenLoweredModel& model);
/// Per element, the byte length of its identity text.
[[nodiscard]] std::vector<std::uint32_t> identity_lengths(const IdentityIndex& index,
                                                          const lower::FrozenLoweredModel& model);
/// The number of texts the lookups hold (the library's with the index's own).
[[nodiscard]] std::size_t identity_lookup_size(const IdentityIndex& index, const lower::FrozenLoweredModel& model);
/// Per element, 1 when no other element has its path of names (a named
/// element whose owners are all named); computed on each call, empty for an
/// index of the ranks alone.
[[nodiscard]] std::vector<std::uint8_t> unique_name_paths(const IdentityIndex& index,
                                                          const lower::FrozenLoweredModel& model);

/// Appends the element's full identity text; false (`InvalidStorage`) when
/// it cannot be written (the owner chain is walked at most n steps).
[[nodiscard]] bool write_identity_text(const lower::FrozenLoweredModel& model,
                                       const lower::LayeredRows<std::uint32_t>& sibling_ordinals, ElementIdx e,
                                       std::string& buffer);
/// Appends the element's own segment.
[[nodiscard]] bool append_identity_segment(const lower::FrozenLoweredModel& model, ElementIdx e,
                                           const lower::LayeredRows<std::uint32_t>& sibling_ordinals,
                                           std::string& buffer);

/// The ordinal of an element: rank + 1, or none without a rank.
[[nodiscard]] std::optional<std::uint32_t> ordinal_of(const IdentityIndex& index, ElementIdx e) noexcept;
/// The element an ordinal names; none for 0 or past the ordinal table.
[[nodiscard]] std::optional<ElementIdx> element_of_ordinal(const IdentityIndex& index, std::uint32_t ordinal) noexcept;

}  // namespace velmar::sysml_resolution::index
