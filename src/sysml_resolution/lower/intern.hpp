#pragma once

// The two interners of a lowered model and their frozen pools. Texts (names,
// written operand texts, comment bodies) become 32-bit text ids; sequences
// of text ids with a flag byte (qualified-name paths) become 32-bit path
// ids. Ids are dense from 0 in order of first interning, and equal inputs get
// equal ids within one interner. The hash index holds ids only: candidates
// are compared through the buffer, so no view into a growing buffer is ever
// kept. A frozen pool keeps its hash index, so finding a text stays one
// probe.
//
// A pool may stand on a shared, immutable base pool (a finished library's):
// the base's ids come first and are read in place, the pool's own texts
// follow. An interner that goes on from such a pool shares its base instead
// of copying it.
//
// Every text pool of the process hashes under one key, drawn at random once
// (path pools each draw their own): a text then has the same hash in every
// pool, so the join finds a document's texts in the build's pool through the
// hash tags the document's index holds, without hashing them again. No pool
// is ever walked in the order of its slots, so sharing the key makes no order
// depend on another table's.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velmar/common/siphash.hpp"
#include "lower/codes.hpp"

namespace velmar::sysml_resolution::lower {

using TextId = std::uint32_t;
using PathId = std::uint32_t;

/// The 128-bit key of a table's keyed hash (SipHash-1-3).
using HashKeys = common::SipKey;

/// Fresh random keys for one table: derived from a per-process random seed,
/// so no two hash indexes share keys and nothing depends on their iteration
/// order.
[[nodiscard]] inline HashKeys fresh_hash_keys() noexcept { return common::random_sip_key(); }

/// Open-addressing hash set of 32-bit ids. The caller supplies the hash of
/// the id's content and an equality test that reads the content; the set
/// keeps 32 bits of each hash to place and pre-filter entries. The contents
/// stay with the caller (a pool, a table), so the set is ids only.
class IdHashIndex {
 public:
  /// The id whose content `equal` accepts, among those stored under `hash`.
  template <class Equal>
  [[nodiscard]] std::optional<std::uint32_t> find(std::uint64_t hash, Equal&& equal) const {
    if (slots_.empty()) return std::nullopt;
    const auto tag = static_cast<std::uint32_t>(hash >> 32);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = tag & mask;; i = (i + 1) & mask) {
      const Slot& slot = slots_[i];
      if (slot.id == kEmpty) return std::nullopt;
      if (slot.tag == tag && equal(slot.id)) return slot.id;
    }
  }
  /// Stores `id` under `hash` (the id must not be stored yet, and must not
  /// be the largest 32-bit value).
  void insert(std::uint64_t hash, std::uint32_t id);
  /// Takes `id`, stored under `hash`, out; the entries after it in its
  /// probe run move back, so every other id is still found. False when it
  /// is not stored there.
  bool erase(std::uint64_t hash, std::uint32_t id);
  void reserve(std::size_t count);
  [[nodiscard]] std::size_t size() const noexcept { return count_; }
  /// The hash that `find` and `insert` read of a stored tag: a hash equal to
  /// an id's in its high 32 bits places and finds it the same way.
  [[nodiscard]] static constexpr std::uint64_t hash_of_tag(std::uint32_t tag) noexcept {
    return static_cast<std::uint64_t>(tag) << 32;
  }
  /// Calls `f(id, tag)` for every stored id (in slot order).
  template <class F>
  void for_each(F&& f) const {
    for (const Slot& slot : slots_) {
      if (slot.id != kEmpty) f(slot.id, slot.tag);
    }
  }

 private:
  static constexpr std::uint32_t kEmpty = UINT32_MAX;
  struct Slot {
    std::uint32_t id = kEmpty;
    std::uint32_t tag = 0;
  };
  void place(Slot slot);
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

/// The key every text pool of the process hashes under.
[[nodiscard]] HashKeys text_pool_keys() noexcept;

struct TextEntry {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  friend constexpr bool operator==(const TextEntry&, const TextEntry&) = default;
};

/// The texts of a model, read-only: one byte buffer and one entry per id,
/// after those of its base if it has one.
class TextPool {
 public:
  TextPool();
  [[nodiscard]] std::uint32_t size() const noexcept {
    return base_size_ + static_cast<std::uint32_t>(entries_.size());
  }
  /// The text of an id; none for an id beyond the pool or an entry that
  /// leaves the buffer or cuts a character. The view is valid until the
  /// next `intern` on the same interner.
  [[nodiscard]] std::optional<std::string_view> text(TextId id) const noexcept;
  /// The id of an equal text, if the pool holds one.
  [[nodiscard]] std::optional<TextId> find(std::string_view text) const noexcept;
  /// The own texts' buffer and entries (those after the base's; all of
  /// them without a base).
  [[nodiscard]] const std::string& bytes() const noexcept { return bytes_; }
  [[nodiscard]] const std::vector<TextEntry>& entries() const noexcept { return entries_; }
  /// The pool as a shared base: a pool without own texts that stands on
  /// it, so pools and interners that go on from it share its texts (a pool
  /// that has a base already stays as it is).
  [[nodiscard]] TextPool shared() &&;
  /// The number of texts read from the base.
  [[nodiscard]] std::uint32_t base_size() const noexcept { return base_size_; }
  /// Per own text (in id order after the base's), the hash tag its index
  /// holds: what `TextInterner::intern_tagged` takes for it in any pool.
  [[nodiscard]] std::vector<std::uint32_t> own_tags() const;
  /// Whether the two pools hash alike (so that one's tags serve the other).
  [[nodiscard]] bool hashes_like(const TextPool& other) const noexcept { return keys_ == other.keys_; }
  /// Pools are equal when they hold the same texts under the same ids.
  friend bool operator==(const TextPool& a, const TextPool& b) noexcept;
  /// Gives the own text `id` the text `text` in place, every other id kept:
  /// the pool an interning of the same texts with that one written
  /// otherwise makes, when `id` was interned once and `text` never (the
  /// caller knows). False, and the pool unchanged, when `id` is not an own
  /// text, the pool holds `text` already, or a size would pass 32 bits.
  bool replace_text(TextId id, std::string_view text);

 protected:
  [[nodiscard]] std::uint64_t hash_of(std::string_view text) const noexcept;
  /// The id among the own texts (numbered after the base's).
  [[nodiscard]] std::optional<TextId> find_hashed(std::string_view text, std::uint64_t hash) const noexcept;
  /// The id of an equal text in the pool or its bases, `hash` being its hash.
  [[nodiscard]] std::optional<TextId> find_in_layers(std::string_view text, std::uint64_t hash) const noexcept;
  std::shared_ptr<const TextPool> base_;
  std::uint32_t base_size_ = 0;
  std::string bytes_;
  std::vector<TextEntry> entries_;
  IdHashIndex index_;
  HashKeys keys_;
};

/// The growing text interner of a model under construction.
class TextInterner : public TextPool {
 public:
  TextInterner() = default;
  /// An interner that goes on from a frozen pool: the pool's texts under
  /// their ids (its base shared, its own texts, hash index and so keys
  /// copied: a copy of one table, not a second table over other contents),
  /// then new texts after them.
  explicit TextInterner(const TextPool& pool) : TextPool(pool) {}
  /// The id of `text`, new or existing; `Capacity` when the buffer or the
  /// entry count would pass 32 bits (the interner is then unchanged).
  Lowered<TextId> intern(std::string_view text);
  /// `intern` of a text whose hash tag another pool's `own_tags` gave (the
  /// text is not hashed again).
  Lowered<TextId> intern_tagged(std::string_view text, std::uint32_t tag);
  void reserve(std::size_t texts, std::size_t bytes);
  /// The frozen pool: storage trimmed, ids and hash index kept.
  [[nodiscard]] TextPool freeze() &&;
  /// Appends the id every later `intern` answers to `log` (none: no log),
  /// in call order: what a lowering that reuses the rows of an unchanged
  /// member replays to give its texts the ids a whole lowering gives them.
  void log_interned(std::vector<TextId>* log) noexcept { log_ = log; }

 private:
  /// Appends a text the pool does not hold, under its hash.
  Lowered<TextId> add(std::string_view text, std::uint64_t hash);
  Lowered<TextId> intern_unlogged(std::string_view text);
  Lowered<TextId> logged(Lowered<TextId> id) {
    if (log_ != nullptr && id.ok()) log_->push_back(id.value());
    return id;
  }
  std::vector<TextId>* log_ = nullptr;
};

struct PathEntry {
  std::uint32_t start = 0;
  std::uint32_t length = 0;
  std::uint8_t flag = 0;
  friend constexpr bool operator==(const PathEntry&, const PathEntry&) = default;
};

/// One interned path: its text ids and its flag byte.
struct PathView {
  std::span<const TextId> segments;
  std::uint8_t flag = 0;
};

/// The qualified-name paths of a model, read-only, after those of its base
/// if it has one.
class PathPool {
 public:
  PathPool();
  [[nodiscard]] std::uint32_t size() const noexcept {
    return base_size_ + static_cast<std::uint32_t>(entries_.size());
  }
  /// The path of an id; none for an id beyond the pool or a broken entry.
  [[nodiscard]] std::optional<PathView> path(PathId id) const noexcept;
  [[nodiscard]] std::optional<PathId> find(std::span<const TextId> segments, std::uint8_t flag) const noexcept;
  /// The own paths' values and entries (those after the base's).
  [[nodiscard]] const std::vector<TextId>& values() const noexcept { return values_; }
  [[nodiscard]] const std::vector<PathEntry>& entries() const noexcept { return entries_; }
  /// The pool as a shared base, as `TextPool::shared`.
  [[nodiscard]] PathPool shared() &&;
  [[nodiscard]] std::uint32_t base_size() const noexcept { return base_size_; }
  friend bool operator==(const PathPool& a, const PathPool& b) noexcept;

 protected:
  [[nodiscard]] std::uint64_t hash_of(std::span<const TextId> segments, std::uint8_t flag) const noexcept;
  /// The id among the own paths (numbered after the base's).
  [[nodiscard]] std::optional<PathId> find_hashed(std::span<const TextId> segments, std::uint8_t flag,
                                                  std::uint64_t hash) const noexcept;
  std::shared_ptr<const PathPool> base_;
  std::uint32_t base_size_ = 0;
  std::vector<TextId> values_;
  std::vector<PathEntry> entries_;
  IdHashIndex index_;
  HashKeys keys_;
};

/// The growing path interner of a model under construction. The flag is
/// part of a path's identity.
class PathInterner : public PathPool {
 public:
  PathInterner() = default;
  /// An interner that goes on from a frozen pool, as `TextInterner`'s.
  explicit PathInterner(const PathPool& pool) : PathPool(pool) {}
  /// The id of (segments, flag), new or existing; `InvalidParserReference`
  /// for an empty list, `Capacity` when a count would pass 32 bits.
  Lowered<PathId> intern(std::span<const TextId> segments, std::uint8_t flag);
  void reserve(std::size_t paths, std::size_t values);
  [[nodiscard]] PathPool freeze() &&;
  /// As `TextInterner::log_interned`, for paths.
  void log_interned(std::vector<PathId>* log) noexcept { log_ = log; }

 private:
  Lowered<PathId> intern_unlogged(std::span<const TextId> segments, std::uint8_t flag);
  std::vector<PathId>* log_ = nullptr;
};

[[nodiscard]] inline std::optional<TextId> find_pool_text(const TextPool& pool, std::string_view text) {
  return pool.find(text);
}

}  // namespace velmar::sysml_resolution::lower
