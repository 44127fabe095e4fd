#pragma once

// The lowering store: the lowered form of every document the recent builds
// used, keyed by dialect and content digest, shared by all builds of one
// publication builder. A document whose text did not change is taken from
// the store instead of being lowered again. A document whose parse was made
// from the parse of its text before one change inside a root element
// (`ParsedSource::root_change`) takes the rows of every other root element
// from the stored lowering of the text before, when the store still holds
// it (`relower_changed_root`), and when the change lies inside one member
// of a package only that member is lowered (`relower_changed_member`). A
// parse that names no stored text before (a parse made earlier for a text
// typed again, or a whole parse) is compared with the last texts laid out
// instead. Checked builds lower the whole text too and fail with
// `InternalError` when the two differ.
//
// The lock is held only to look up, insert, refresh or evict, never while a
// document is lowered: two workers that miss one key both lower it, the
// first insertion wins and both get the stored document. Generations only
// grow, so a late build cannot make a newer build's documents evictable.
// Entries are evicted only after a complete lowering pass: a failed or
// cancelled pass leaves the store as it was (it reached only some of its
// documents, and evicting would drop the ones it never asked for).

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <optional>
#include <unordered_map>

#include "lower/member_reuse.hpp"
#include "lower/model.hpp"

namespace velmar::sysml_resolution::lower {

struct LoweringKey {
  std::uint8_t dialect = 0;  ///< 0 SysML, 1 KerML
  ContentDigest digest{};
  friend bool operator==(const LoweringKey&, const LoweringKey&) = default;
};

/// The keyed 64-bit hash of a lowering key.
[[nodiscard]] std::uint64_t hash_source_key(HashKeys keys, const LoweringKey& key) noexcept;

/// Lowers one parsed document on its own (the store's miss path).
using LowerDocumentFunction = std::function<Lowered<LoweredDocument>(const SharedParsedSource&, std::uint8_t)>;

/// A document handed out by the store, and whether it was found there,
/// with its layout as the store holds it (null when none: see
/// `LoweringStore::member_layout_of`). Read with the document, under the same
/// look-up: a build's pass may evict the entry the moment after, and a
/// layout looked up then is gone.
struct StoredDocument {
  std::shared_ptr<const LoweredDocument> document;
  bool reused = false;
  std::shared_ptr<const MemberLayout> layout;
};

class LoweringStore {
 public:
  /// A store whose misses run `parse_and_lower_document`, or take the
  /// unchanged root elements' rows from the lowering of the text before.
  LoweringStore();
  explicit LoweringStore(LowerDocumentFunction lower);
  LoweringStore(const LoweringStore&) = delete;
  LoweringStore& operator=(const LoweringStore&) = delete;

  /// A build's generation: one atomic step of the store's counter (the
  /// first build gets 1).
  [[nodiscard]] std::uint64_t next_generation() noexcept;

  /// The stored document of (dialect, digest), refreshed to `generation`;
  /// on a miss the document is lowered outside the lock and stored. A source
  /// parsed in another dialect fails with `InvalidParserReference` and
  /// touches nothing; a lowering failure is passed on and stores nothing.
  Lowered<StoredDocument> lower_or_reuse_document(std::uint8_t dialect, const ContentDigest& digest,
                                                  std::uint64_t generation, const SharedParsedSource& source);

  /// For each of `keys`, its stored document refreshed to `generation`
  /// (null where none is stored), under one lock: what
  /// `lower_or_reuse_document` finds of many documents the caller expects
  /// stored (a stratum's), without a lock and a pool task each.
  [[nodiscard]] std::vector<std::shared_ptr<const LoweredDocument>> reuse_stored_documents(
      std::span<const LoweringKey> keys, std::uint64_t generation);
  /// `reuse_stored_documents` of a layer's documents (a build's library
  /// stratum), which the store then holds: while the same layer asks again
  /// with the same keys, its documents are handed out and count as used at
  /// `generation` without a look-up per key (those missing before are
  /// looked up again). A few layers are held at once (a session's project
  /// and member layers, the library a layer is made on); one more lets the
  /// one asked for least recently go (its documents keep the generation it
  /// last asked at). `own`, when given (one per key, null where the layer
  /// has none), is the layer's own lowering of each: a key the store let go
  /// since (a pass that did not use it) is stored again with it.
  [[nodiscard]] std::vector<std::shared_ptr<const LoweredDocument>> reuse_layer_documents(
      const std::shared_ptr<const void>& layer, std::span<const LoweringKey> keys, std::uint64_t generation,
      std::span<const std::shared_ptr<const LoweredDocument>> own = {});

  /// The rows of the root elements `roots` (ordinals, ascending) of the
  /// document of (dialect, digest): `keep_root_elements` of its stored
  /// lowering and layout, the document found or lowered (from the lowering
  /// of the text before, when the parse says so) and stored first as
  /// `lower_or_reuse_document` does. The rows are stored too, under the
  /// document and `roots`: when the parse was made from the text before
  /// one change inside one of `roots` and the store holds those root
  /// elements' rows of the text before, only they are made, from those
  /// (`relower_kept_root_elements`), and the whole text is not lowered.
  /// None when the store keeps no layout of it (a document of one root
  /// element, or a store with another miss path) or those rows cannot be
  /// taken apart from the others'.
  /// `layout`, when given, is set to the rows' layout (the blocks of the
  /// other root elements empty). Rows held for other root elements
  /// (`hold_root_elements`) are made again for this text too when they can
  /// be made from theirs (one change inside one of them), never from the
  /// whole text.
  Lowered<std::shared_ptr<const LoweredDocument>> lower_root_elements(
      std::uint8_t dialect, const ContentDigest& digest, std::uint64_t generation, const SharedParsedSource& source,
      std::span<const std::uint32_t> roots, std::shared_ptr<const MemberLayout>* layout = nullptr);

  /// The rows of the document of (dialect, digest) cut at the members of
  /// the packages of its root element `root` (at any depth, none inside
  /// another) that begin at `offsets` (bytes of the text, ascending):
  /// `keep_package_members` of
  /// its stored lowering and layout (found or lowered as
  /// `lower_or_reuse_document` does, from the lowering of the text before
  /// when the parse says so), their rows alone with `live`, else every row
  /// but theirs. None when the store keeps no layout of it, an offset is no
  /// such member's (one without a body, or one inside another), or the
  /// rows cannot be taken apart. The live rows are stored under the text
  /// and `offsets`: when the parse was made from the text before one change
  /// inside a member of a live one and the store holds the same members'
  /// live rows of the text before, only they are made, from those
  /// (`relower_changed_live_member`), and the whole text is not lowered.
  /// The root elements `whole_roots` (ordinals, ascending) are live whole
  /// beside the members (`keep_package_members`).
  Lowered<std::shared_ptr<const LoweredDocument>> lower_package_members(std::uint8_t dialect,
                                                                        const ContentDigest& digest,
                                                                        std::uint64_t generation,
                                                                        const SharedParsedSource& source,
                                                                        std::uint32_t root,
                                                                        std::span<const std::uint32_t> offsets,
                                                                        bool live,
                                                                        std::span<const std::uint32_t> whole_roots = {});

  /// `lower_root_elements`, the rows then held past every eviction: a
  /// member layer made in the background holds its live root elements'
  /// rows of the text it was made of, so the first keystroke on it, however
  /// many builds later, lowers its changed root element alone rather than
  /// the whole text. Held rows follow the text (the rows of the same root
  /// elements stored later are held instead), and a text that the parse
  /// says nothing of (made from another text, or from none) is lowered from
  /// them when it differs from theirs by one change inside one of those
  /// root elements (`syntax::root_change_between`). One set of root
  /// elements is held at a time (a newer one lets the last go); false when
  /// the rows cannot be had.
  bool hold_root_elements(std::uint8_t dialect, const ContentDigest& digest, const SharedParsedSource& source,
                          std::span<const std::uint32_t> roots);

  /// `lower_package_members` of the live members, the rows then held past
  /// every eviction, as `hold_root_elements` holds rows (one set of held
  /// rows at a time): the first keystroke on a package member layer made
  /// in the background, however many builds later, makes its live rows
  /// from these rather than from a lowering of the whole text. False when
  /// the rows cannot be had.
  bool hold_package_members(std::uint8_t dialect, const ContentDigest& digest, const SharedParsedSource& source,
                            std::uint32_t root, std::span<const std::uint32_t> offsets,
                            std::span<const std::uint32_t> whole_roots = {});

  /// The layout of the stored document of `key`; null when the store
  /// holds none (not stored, or lowered by another miss path).
  [[nodiscard]] std::shared_ptr<const MemberLayout> layout_of(const LoweringKey& key) const;
  /// The same for a document of one root element too, whose packages'
  /// members it notes.
  [[nodiscard]] std::shared_ptr<const MemberLayout> member_layout_of(const LoweringKey& key) const;

  /// Removes every entry last used before `generation` (held rows stay).
  /// Call it only after a complete lowering pass (see `LoweringPass`).
  void evict_unused_documents(std::uint64_t generation);

  [[nodiscard]] std::size_t size() const;
  /// How many misses took the rows of unchanged root elements from the
  /// lowering of the text before.
  [[nodiscard]] std::size_t relowered_count() const noexcept { return relowered_.load(std::memory_order_relaxed); }
  /// How many rows of some root elements were made from those root
  /// elements' rows of the text before, the others not lowered.
  [[nodiscard]] std::size_t kept_relowered_count() const noexcept {
    return kept_relowered_.load(std::memory_order_relaxed);
  }
  /// The last-use generation of a key, if stored.
  [[nodiscard]] std::optional<std::uint64_t> generation_of(const LoweringKey& key) const;

 private:
  struct KeyHash {
    HashKeys keys;
    std::size_t operator()(const LoweringKey& key) const noexcept { return hash_source_key(keys, key); }
  };
  struct Entry {
    std::shared_ptr<const LoweredDocument> document;
    std::uint64_t generation = 0;
    /// Where each root element's rows lie (documents of several root
    /// elements lowered by the default miss path only).
    std::shared_ptr<const MemberLayout> layout;
    /// The parse it was lowered from, while someone holds it: what a later
    /// text is compared with when its parse names no stored text before.
    std::weak_ptr<const syntax::ParsedSource> parse;
    /// The held layers this is a document of (bit `i`: `layers_[i]`): used
    /// at their generations too.
    std::uint8_t layers = 0;
  };
  /// A layer `reuse_layer_documents` holds: its keys and what they found,
  /// the generation it last asked at, how many entries it marked and how
  /// many of those are still stored, and when it last asked.
  struct HeldLayer {
    std::weak_ptr<const void> layer;
    std::vector<LoweringKey> keys;
    std::vector<std::shared_ptr<const LoweredDocument>> found;
    std::uint64_t generation = 0;
    std::size_t marked = 0;
    std::size_t held = 0;
    std::uint64_t asked = 0;
  };
  static constexpr std::size_t kHeldLayers = 4;
  /// Under the lock: the generation an entry counts as last used at.
  [[nodiscard]] std::uint64_t used_at(const Entry& entry) const noexcept {
    std::uint64_t used = entry.generation;
    for (std::size_t i = 0; i < kHeldLayers; ++i) {
      if ((entry.layers >> i & 1U) != 0 && layers_[i].generation > used) used = layers_[i].generation;
    }
    return used;
  }
  /// Under the lock: lets held layer `slot` go, its documents given the
  /// generation it last asked at.
  void release_layer_locked(std::size_t slot);
  std::array<HeldLayer, kHeldLayers> layers_{};
  std::uint64_t layer_clock_ = 0;
  /// The keys of the last documents laid out, oldest first.
  static constexpr std::size_t kRecentLaidOut = 4;
  std::vector<LoweringKey> recent_laid_out_;
  /// `lower_root_elements` without the held rows' following; with
  /// `from_rows_only`, none unless the rows are stored or made from rows of
  /// a text before (the whole text is not lowered).
  Lowered<std::shared_ptr<const LoweredDocument>> lower_kept_root_elements(
      std::uint8_t dialect, const ContentDigest& digest, std::uint64_t generation, const SharedParsedSource& source,
      std::span<const std::uint32_t> roots, std::shared_ptr<const MemberLayout>* layout_out, bool from_rows_only);
  /// The default miss path: the lowering and its layout.
  Lowered<LaidOutDocument> lower_laid_out(std::uint8_t dialect, const SharedParsedSource& source);
  /// The rows of some root elements of a document, with their layout.
  struct KeptEntry {
    LoweringKey key;
    std::vector<std::uint32_t> roots;
    std::shared_ptr<const LoweredDocument> document;
    std::shared_ptr<const MemberLayout> layout;
    std::uint64_t generation = 0;
    /// Kept past evictions (`hold_root_elements`), with the parse of its
    /// text: the newest rows of the held root elements.
    bool held = false;
    SharedParsedSource held_parse;
    /// The live rows of a cut at members of root element `roots[0]`'s
    /// package body (`lower_package_members`), those beginning at
    /// `offsets`, with the root elements after it live whole beside them;
    /// not rows of whole root elements alone.
    bool live_members = false;
    std::vector<std::uint32_t> offsets;
  };
  /// Under the lock.
  [[nodiscard]] KeptEntry* find_kept(const LoweringKey& key, std::span<const std::uint32_t> roots);
  /// Under the lock: the live rows of root element `root`'s members at
  /// `offsets` of the text of `key`.
  [[nodiscard]] KeptEntry* find_live_members(const LoweringKey& key, std::uint32_t root,
                                             std::span<const std::uint32_t> offsets,
                                             std::span<const std::uint32_t> whole_roots);
  /// The live rows of the members at `offsets` made from those of the
  /// text before (`relower_changed_live_member`), when the store keeps
  /// them and the parse names that text; null otherwise.
  Lowered<std::shared_ptr<const LoweredDocument>> live_members_from_before(std::uint8_t dialect,
                                                                           const ContentDigest& digest,
                                                                           std::uint64_t generation,
                                                                           const SharedParsedSource& source,
                                                                           std::uint32_t root,
                                                                           std::span<const std::uint32_t> offsets,
                                                                           std::span<const std::uint32_t> whole_roots);
  /// Stores live rows made for `offsets` (the stored ones, when another
  /// worker stored them first).
  std::shared_ptr<const LoweredDocument> store_live_members(const LoweringKey& key, std::uint32_t root,
                                                            std::span<const std::uint32_t> offsets,
                                                            std::span<const std::uint32_t> whole_roots,
                                                            LaidOutDocument made, std::uint64_t generation);
  /// Under the lock: a found entry used at `generation`, its layout given.
  std::shared_ptr<const LoweredDocument> take_kept(KeptEntry& entry, std::uint64_t generation,
                                                   std::shared_ptr<const MemberLayout>* layout);
  std::shared_ptr<const LoweredDocument> store_kept(const LoweringKey& key, std::span<const std::uint32_t> roots,
                                                    LaidOutDocument made, std::uint64_t generation,
                                                    std::shared_ptr<const MemberLayout>* layout,
                                                    const SharedParsedSource& source);

  LowerDocumentFunction lower_;
  bool laid_out_ = false;
  std::atomic<std::size_t> relowered_{0};
  std::atomic<std::size_t> kept_relowered_{0};
  mutable std::mutex mutex_;
  std::unordered_map<LoweringKey, Entry, KeyHash> entries_;
  /// The keys of every entry no held layer holds (and some that are gone or
  /// held since): what an eviction asks while every held layer was asked
  /// for at its generation or later.
  std::vector<LoweringKey> loose_;
  /// Few: the rows a member layer holds of its document and those builds
  /// on it lower, of the last texts.
  std::vector<KeptEntry> kept_;
  /// The generation of the last complete pass: kept rows last used before
  /// it are evicted by the next one.
  std::uint64_t kept_horizon_ = 0;
  std::atomic<std::uint64_t> generation_counter_{1};
};

/// One build's lowering pass over a store: takes the build's generation and
/// evicts stale entries only when the pass is marked complete. A pass that
/// is abandoned (failed or cancelled) evicts nothing.
class LoweringPass {
 public:
  explicit LoweringPass(LoweringStore& store) : store_(store), generation_(store.next_generation()) {}
  LoweringPass(const LoweringPass&) = delete;
  LoweringPass& operator=(const LoweringPass&) = delete;

  [[nodiscard]] std::uint64_t generation() const noexcept { return generation_; }
  Lowered<StoredDocument> lower_or_reuse(std::uint8_t dialect, const ContentDigest& digest,
                                         const SharedParsedSource& source) {
    return store_.lower_or_reuse_document(dialect, digest, generation_, source);
  }
  /// Every document of the build was looked up: drop what it did not use.
  void complete() { store_.evict_unused_documents(generation_); }

 private:
  LoweringStore& store_;
  std::uint64_t generation_;
};

}  // namespace velmar::sysml_resolution::lower
