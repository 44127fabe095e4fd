/*
 * Turns texts, and paths made of text ids, into dense 32-bit ids and back. An `intern` call tries
 * a small per-thread memo first, then the shared base pool, then the pool's own hash index, and
 * appends to flat buffers when all of them miss. The index stores ids and hash tags without
 * content, so a match is decided by comparing the buffers. Ids below `base_size_` are read from
 * the base; own entries are numbered from zero inside and get `base_size_` added on the way out.
 * `freeze` takes the pool part out of an interner, and `shared` turns such a pool into an
 * immutable base for later ones.
 */
#include "lower/intern.hpp"

#include "core/keyed.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

namespace velmar::sysml_resolution::lower {
namespace {

// Held in 64 bits, so that sizes and their sums are compared with it before they are narrowed to
// 32 bits.
constexpr std::uint64_t kU32Max = std::numeric_limits<std::uint32_t>::max();

// Whether `offset` is a character boundary of `bytes` (its start, its end,
// or any byte that is not a continuation byte).
bool on_boundary(const std::string& bytes, std::uint64_t offset) noexcept {
  // The end is accepted before the byte is read, as no byte lies there. In the two bytes C3 A9 of
  // one character, offset 1 is refused: A9 & C0 is 80.
  return offset == 0 || offset == bytes.size() ||
         (offset < bytes.size() && (static_cast<unsigned char>(bytes[offset]) & 0xC0) != 0x80);
}

// A cheap unkeyed mix of a byte run, for the slots of the interners' memos
// of recent inputs (never for a table that input could flood): its length
// and its first and last eight bytes, so a long text costs no more than a
// short one.
std::uint64_t mix_bytes(const unsigned char* data, std::size_t size, std::uint64_t seed) noexcept {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15ULL;
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  if (size >= 8) {
    std::memcpy(&head, data, 8);
    std::memcpy(&tail, data + size - 8, 8);
  } else if (size >= 4) {
    // Two loads of fixed size (a short name costs no call to copy): the
    // bytes they both read land at the same place.
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    std::memcpy(&low, data, 4);
    std::memcpy(&high, data + size - 4, 4);
    // For 5 bytes, `high` holds bytes 1 to 4 and is shifted by 8 bits, so bytes 1 to 3 meet their
    // own copies from `low` and the OR leaves them unchanged.
    head = low | (static_cast<std::uint64_t>(high) << (8 * (size - 4)));
  } else if (size > 0) {
    // One to three bytes: size 3 uses shifts 0, 8 and 16; size 2 reads its second byte twice at
    // shift 8; size 1 reads its only byte three times at shift 0.
    head = static_cast<std::uint64_t>(data[0]) | (static_cast<std::uint64_t>(data[size / 2]) << (8 * (size / 2))) |
           (static_cast<std::uint64_t>(data[size - 1]) << (8 * (size - 1)));
  }
  // The size has to take part: "ab" and "ab" followed by a zero byte give the same `head` and
  // differ only here.
  std::uint64_t h = (seed ^ size) * kMul;
  h = (h ^ head) * kMul;
  h ^= h >> 29;
  h = (h ^ tail) * kMul;
  // A slot is picked from the low bits, while multiplication carries differences upwards, so the
  // high half is folded back down.
  return h ^ (h >> 32);
}

// The ids (plus one; zero for none) that the interners of this thread gave
// lately, one slot per `mix_bytes` value: names recur, and an input found
// here is not hashed under the keys of the pool or of its base. A slot may
// hold another interner's id; it is taken only when it is an id of this
// interner that holds the same input, and an interner gives an input one id
// and keeps it, so such an id is the answer. Input that crowds slots only
// makes them miss.
struct RecentIds {
  // The length must stay a power of two, because `slot` masks with the size less one.
  std::array<std::uint32_t, 512> ids{};
  std::uint32_t& slot(std::uint64_t mixed) noexcept { return ids[static_cast<std::size_t>(mixed) & (ids.size() - 1)]; }
};
// Being per thread, the memos need no lock. Texts and paths have one each, so they do not push
// each other out.
thread_local RecentIds recent_texts;
thread_local RecentIds recent_paths;

}  // namespace

// ---------------------------------------------------------------------------
// IdHashIndex

void IdHashIndex::place(Slot slot) {
  // Linear probing from the tag's home slot. The mask needs a power-of-two capacity, and the loop
  // ends only because the table always keeps an empty slot.
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = slot.tag & mask;; i = (i + 1) & mask) {
    if (slots_[i].id == kEmpty) {
      slots_[i] = slot;
      return;
    }
  }
}

// Picks the smallest power of two, from 16 up, whose three quarters hold `count`: 12 ids fit in 16
// slots, 13 take 32. It never shrinks the table.
void IdHashIndex::reserve(std::size_t count) {
  std::size_t capacity = 16;
  while (capacity / 4 * 3 < count) capacity *= 2;
  if (capacity <= slots_.size()) return;
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(capacity, Slot{});
  // The tag alone gives the new home, so growing reads no content and needs no hash from the
  // caller.
  for (const Slot& slot : old) {
    if (slot.id != kEmpty) place(slot);
  }
}

// An index without slots grows on its first insert, since 1 > 0, and gets 16 slots.
void IdHashIndex::insert(std::uint64_t hash, std::uint32_t id) {
  // Grows only when the next id would fill the table past three quarters:
  // the capacity search in `reserve` is not paid on every insert.
  if (count_ + 1 > slots_.size() / 4 * 3) reserve(count_ + 1);
  place(Slot{id, static_cast<std::uint32_t>(hash >> 32)});
  ++count_;
}

// Compares ids rather than tags, as an id is stored at most once; the hash only tells where the
// probe run begins. An empty slot ends the run, so the id is not there.
bool IdHashIndex::erase(std::uint64_t hash, std::uint32_t id) {
  if (slots_.empty()) return false;
  const std::size_t mask = slots_.size() - 1;
  std::size_t hole = static_cast<std::uint32_t>(hash >> 32) & mask;
  for (;; hole = (hole + 1) & mask) {
    if (slots_[hole].id == kEmpty) return false;
    if (slots_[hole].id == id) break;
  }
  slots_[hole] = Slot{};
  --count_;
  // Backward shift: an entry after the hole whose home lies cyclically at
  // or before the hole would not be found past it, so it fills the hole.
  for (std::size_t next = (hole + 1) & mask; slots_[next].id != kEmpty; next = (next + 1) & mask) {
    const std::size_t home = slots_[next].tag & mask;
    // An entry stays when its home lies cyclically after the hole and up to its own slot. With 16
    // slots, hole 14 and `next` 1, homes 15, 0 and 1 stay, while an entry with home 14 moves into
    // the hole.
    const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
    if (stays) continue;
    slots_[hole] = slots_[next];
    slots_[next] = Slot{};
    // The moved entry leaves a hole of its own, so the scan goes on from there until an empty slot
    // ends the run.
    hole = next;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Texts

HashKeys text_pool_keys() noexcept {
  // A function-local static is initialised once even when threads race to the first call, so every
  // pool sees the same key.
  static const HashKeys keys = fresh_hash_keys();
  return keys;
}

TextPool::TextPool() : keys_(text_pool_keys()) {}

std::uint64_t TextPool::hash_of(std::string_view text) const noexcept {
  return index::hash_text_key(keys_, text);
}

std::optional<std::string_view> TextPool::text(TextId id) const noexcept {
  // Without a base `base_size_` is 0, so this branch is not taken and `base_` is not dereferenced.
  // With 100 base texts, id 103 becomes own entry 3.
  if (id < base_size_) return base_->text(id);
  id -= base_size_;
  if (id >= entries_.size()) return std::nullopt;
  const TextEntry& entry = entries_[id];
  // Summed in 64 bits, so a broken entry with a large offset cannot wrap round and pass the bounds
  // check.
  const std::uint64_t end = static_cast<std::uint64_t>(entry.offset) + entry.length;
  if (end > bytes_.size() || !on_boundary(bytes_, entry.offset) || !on_boundary(bytes_, end)) return std::nullopt;
  return std::string_view(bytes_).substr(entry.offset, entry.length);
}

std::optional<TextId> TextPool::find(std::string_view text) const noexcept {
  return find_in_layers(text, hash_of(text));
}

// One hash serves all layers because text pools share their key. The base is asked first, so a
// text it holds keeps its base id.
std::optional<TextId> TextPool::find_in_layers(std::string_view text, std::uint64_t hash) const noexcept {
  if (base_) {
    if (const auto found = base_->find_in_layers(text, hash)) return found;
  }
  return find_hashed(text, hash);
}

std::vector<std::uint32_t> TextPool::own_tags() const {
  std::vector<std::uint32_t> tags(entries_.size(), 0);
  // The index is walked in slot order, but each tag is written at its id, so the result comes out
  // in id order.
  index_.for_each([&](std::uint32_t id, std::uint32_t tag) {
    if (id < tags.size()) tags[id] = tag;
  });
  return tags;
}

std::optional<TextId> TextPool::find_hashed(std::string_view text, std::uint64_t hash) const noexcept {
  // Equal tags mean only that 32 bits of the hashes agree, so length and bytes decide.
  const auto found = index_.find(hash, [&](std::uint32_t id) {
    const TextEntry& entry = entries_[id];
    return entry.length == text.size() && std::memcmp(bytes_.data() + entry.offset, text.data(), text.size()) == 0;
  });
  if (!found) return std::nullopt;
  return base_size_ + *found;
}

TextPool TextPool::shared() && {
  // A pool that has a base is returned as it is, so a base never stands on another base.
  if (base_ || entries_.empty()) return std::move(*this);
  TextPool layered;
  // The size must be read before the next line moves this pool's contents away.
  layered.base_size_ = size();
  layered.base_ = std::make_shared<const TextPool>(std::move(*this));
  return layered;
}

bool operator==(const TextPool& a, const TextPool& b) noexcept {
  // Without bases the buffers can be compared directly. Otherwise texts are compared id by id, so
  // a layered pool can equal a flat one; hash keys play no part.
  if (!a.base_ && !b.base_) return a.bytes_ == b.bytes_ && a.entries_ == b.entries_;
  if (a.size() != b.size()) return false;
  for (TextId id = 0; id < a.size(); ++id) {
    if (a.text(id) != b.text(id)) return false;
  }
  return true;
}

bool TextPool::replace_text(TextId id, std::string_view text) {
  if (id < base_size_ || id - base_size_ >= entries_.size()) return false;
  const std::size_t own = id - base_size_;
  const auto old_text = this->text(id);
  if (!old_text) return false;
  const std::uint64_t new_hash = hash_of(text);
  // This also refuses a `text` equal to the present one, since the pool holds it already.
  if (find_in_layers(text, new_hash)) return false;
  const TextEntry entry = entries_[own];
  if (bytes_.size() - entry.length + text.size() > kU32Max) return false;
  // Shifting is right only if every later text starts at or after the end of this one; otherwise
  // nothing is changed.
  for (std::size_t later = own + 1; later < entries_.size(); ++later) {
    if (entries_[later].offset < entry.offset + entry.length) return false;
  }
  // `old_text` is a view into `bytes_`, so it is hashed before the buffer is replaced.
  const std::uint64_t old_hash = hash_of(*old_text);
  // The own texts lie in id order, each after the one before: the bytes
  // after the replaced text move by the change of its length.
  std::string bytes;
  bytes.reserve(bytes_.size() - entry.length + text.size());
  bytes.append(bytes_, 0, entry.offset);
  bytes.append(text);
  bytes.append(bytes_, static_cast<std::size_t>(entry.offset) + entry.length);
  // The last step that can refuse. Entries and buffer are still untouched here, so a false result
  // leaves the pool as it was.
  if (!index_.erase(old_hash, static_cast<std::uint32_t>(own))) return false;
  // Signed, because the text may shrink: replacing 3 bytes with 1 gives -2, and a later offset 10
  // becomes 8.
  const auto delta = static_cast<std::int64_t>(text.size()) - static_cast<std::int64_t>(entry.length);
  for (std::size_t later = own + 1; later < entries_.size(); ++later) {
    entries_[later].offset = static_cast<std::uint32_t>(entries_[later].offset + delta);
  }
  entries_[own].length = static_cast<std::uint32_t>(text.size());
  bytes_ = std::move(bytes);
  // The same local id goes back under the new hash, so ids held elsewhere now read the new text.
  index_.insert(new_hash, static_cast<std::uint32_t>(own));
  return true;
}

// Logging wraps the whole lookup, so repeated texts are logged as well as new ones; a failure logs
// nothing.
Lowered<TextId> TextInterner::intern(std::string_view text) { return logged(intern_unlogged(text)); }

Lowered<TextId> TextInterner::intern_unlogged(std::string_view text) {
  std::uint32_t& recent =
      recent_texts.slot(mix_bytes(reinterpret_cast<const unsigned char*>(text.data()), text.size(), 0));
  // The memo is only a hint: the id may come from another interner, so its range and content are
  // checked before it is used.
  if (recent != 0) {
    const TextId id = recent - 1;
    bool held = false;
    if (id < base_size_) {
      held = base_->text(id) == text;
    } else if (id - base_size_ < entries_.size()) {
      const TextEntry& entry = entries_[id - base_size_];
      held = entry.length == text.size() && std::memcmp(bytes_.data() + entry.offset, text.data(), text.size()) == 0;
    }
    if (held) return id;
  }
  const std::uint64_t hash = hash_of(text);
  if (const auto found = find_in_layers(text, hash)) {
    recent = *found + 1;
    return *found;
  }
  auto added = add(text, hash);
  if (added.ok()) recent = added.value() + 1;
  return added;
}

Lowered<TextId> TextInterner::intern_tagged(std::string_view text, std::uint32_t tag) {
  // The index reads only the high 32 bits of a hash, so the tag is enough. It must come from a
  // pool with the same key; otherwise a text already held would be missed and appended again.
  const std::uint64_t hash = IdHashIndex::hash_of_tag(tag);
  if (const auto found = find_in_layers(text, hash)) return logged(*found);
  return logged(add(text, hash));
}

Lowered<TextId> TextInterner::add(std::string_view text, std::uint64_t hash) {
  // Each size is checked alone before the sum. Since `size()` stays below the maximum, the largest
  // id is 2^32 - 2: it never equals the index's empty marker, and the memo's id plus one still
  // fits.
  if (size() >= kU32Max || bytes_.size() > kU32Max || text.size() > kU32Max ||
      bytes_.size() + text.size() > kU32Max) {
    return LoweringError::Capacity;
  }
  const auto local = static_cast<TextId>(entries_.size());
  // The entry takes its offset from the buffer's end, so it must be made before the bytes are
  // appended.
  entries_.push_back(TextEntry{static_cast<std::uint32_t>(bytes_.size()), static_cast<std::uint32_t>(text.size())});
  bytes_.append(text);
  index_.insert(hash, local);
  return base_size_ + local;
}

void TextInterner::reserve(std::size_t texts, std::size_t bytes) {
  // The arguments count additional texts and bytes, on top of the own ones already held.
  entries_.reserve(entries_.size() + texts);
  bytes_.reserve(bytes_.size() + bytes);
  index_.reserve(index_.size() + texts);
}

TextPool TextInterner::freeze() && {
  bytes_.shrink_to_fit();
  entries_.shrink_to_fit();
  // The cast moves only the pool part; the interner is used up and its log pointer is not carried
  // over.
  return TextPool(std::move(static_cast<TextPool&>(*this)));
}

// ---------------------------------------------------------------------------
// Paths

PathPool::PathPool() : keys_(fresh_hash_keys()) {}

std::uint64_t PathPool::hash_of(std::span<const TextId> segments, std::uint8_t flag) const noexcept {
  return index::hash_intern_key(keys_, flag, segments);
}

std::optional<PathView> PathPool::path(PathId id) const noexcept {
  if (id < base_size_) return base_->path(id);
  id -= base_size_;
  if (id >= entries_.size()) return std::nullopt;
  const PathEntry& entry = entries_[id];
  if (static_cast<std::uint64_t>(entry.start) + entry.length > values_.size()) return std::nullopt;
  return PathView{std::span<const TextId>(values_).subspan(entry.start, entry.length), entry.flag};
}

std::optional<PathId> PathPool::find(std::span<const TextId> segments, std::uint8_t flag) const noexcept {
  // The base hashes the path again under its own keys, because path pools do not share one; a hash
  // made here would be useless there.
  if (base_) {
    if (const auto found = base_->find(segments, flag)) return found;
  }
  return find_hashed(segments, flag, hash_of(segments, flag));
}

std::optional<PathId> PathPool::find_hashed(std::span<const TextId> segments, std::uint8_t flag,
                                            std::uint64_t hash) const noexcept {
  const auto found = index_.find(hash, [&](std::uint32_t id) {
    const PathEntry& entry = entries_[id];
    // The flag is compared with the segments: the same segments under another flag are a different
    // path.
    return entry.flag == flag && entry.length == segments.size() &&
           std::equal(segments.begin(), segments.end(), values_.begin() + entry.start);
  });
  if (!found) return std::nullopt;
  return base_size_ + *found;
}

PathPool PathPool::shared() && {
  if (base_ || entries_.empty()) return std::move(*this);
  // This new pool draws its own keys, which differ from those the base's index was built with.
  PathPool layered;
  layered.base_size_ = size();
  layered.base_ = std::make_shared<const PathPool>(std::move(*this));
  return layered;
}

bool operator==(const PathPool& a, const PathPool& b) noexcept {
  if (!a.base_ && !b.base_) return a.values_ == b.values_ && a.entries_ == b.entries_;
  if (a.size() != b.size()) return false;
  for (PathId id = 0; id < a.size(); ++id) {
    const auto x = a.path(id);
    const auto y = b.path(id);
    if (x.has_value() != y.has_value()) return false;
    if (x && (x->flag != y->flag || !std::equal(x->segments.begin(), x->segments.end(), y->segments.begin(),
                                                y->segments.end()))) {
      return false;
    }
  }
  return true;
}

Lowered<PathId> PathInterner::intern(std::span<const TextId> segments, std::uint8_t flag) {
  auto id = intern_unlogged(segments, flag);
  if (log_ != nullptr && id.ok()) log_->push_back(id.value());
  return id;
}

Lowered<PathId> PathInterner::intern_unlogged(std::span<const TextId> segments, std::uint8_t flag) {
  // An empty path is refused before the memo or the pool is touched.
  if (segments.empty()) return LoweringError::InvalidParserReference;
  std::uint32_t& recent =
      recent_paths.slot(mix_bytes(reinterpret_cast<const unsigned char*>(segments.data()), segments.size_bytes(), flag));
  if (recent != 0) {
    const PathId id = recent - 1;
    bool held = false;
    if (id < base_size_) {
      const auto path = base_->path(id);
      held = path && path->flag == flag &&
             std::equal(segments.begin(), segments.end(), path->segments.begin(), path->segments.end());
    } else if (id - base_size_ < entries_.size()) {
      const PathEntry& entry = entries_[id - base_size_];
      held = entry.flag == flag && entry.length == segments.size() &&
             std::equal(segments.begin(), segments.end(), values_.begin() + entry.start);
    }
    if (held) return id;
  }
  if (base_) {
    if (const auto found = base_->find(segments, flag)) {
      recent = *found + 1;
      return *found;
    }
  }
  // Computed only after the base has missed, then used for both the lookup and the insertion
  // below.
  const std::uint64_t hash = hash_of(segments, flag);
  if (const auto found = find_hashed(segments, flag, hash)) {
    recent = *found + 1;
    return *found;
  }
  if (size() >= kU32Max || values_.size() > kU32Max || segments.size() > kU32Max ||
      values_.size() + segments.size() > kU32Max) {
    return LoweringError::Capacity;
  }
  const auto local = static_cast<PathId>(entries_.size());
  // `start` is the present end of `values_`, so the segments are appended only after this.
  entries_.push_back(
      PathEntry{static_cast<std::uint32_t>(values_.size()), static_cast<std::uint32_t>(segments.size()), flag});
  values_.insert(values_.end(), segments.begin(), segments.end());
  index_.insert(hash, local);
  recent = base_size_ + local + 1;
  return base_size_ + local;
}

void PathInterner::reserve(std::size_t paths, std::size_t values) {
  entries_.reserve(entries_.size() + paths);
  values_.reserve(values_.size() + values);
  index_.reserve(index_.size() + paths);
}

PathPool PathInterner::freeze() && {
  values_.shrink_to_fit();
  entries_.shrink_to_fit();
  return PathPool(std::move(static_cast<PathPool&>(*this)));
}

}  // namespace velmar::sysml_resolution::lower
