#pragma once

// A map from texts to small values for the JSON import and export, which
// look up every element id once or twice: texts and values in dense lists,
// found through one small array of slots probed linearly, so an entry
// costs no allocation of its own (the table keeps its texts' bytes one
// after another in a few blocks of its own, and a view of each). Entries
// are never removed; nothing walks the table, so its order never reaches
// an output.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velmar/common/quick_hash.hpp"

namespace velmar::lyrix {

template <typename Value>
class TextTable {
 public:
  explicit TextTable(std::size_t expected = 0) : seed_(common::quick_hash_seed()) {
    texts_.reserve(expected);
    values_.reserve(expected);
    slots_.assign(capacity_for(expected), Slot{});
  }
  // The views and the next free byte point into the table's own blocks:
  // the table stays where it is made.
  TextTable(const TextTable&) = delete;
  TextTable& operator=(const TextTable&) = delete;

  // The value of the text, or null.
  const Value* find(std::string_view text) const {
    const Slot slot = slots_[probe(text, hash(text))];
    return slot.entry == 0 ? nullptr : &values_[slot.entry - 1];
  }
  Value* find(std::string_view text) {
    const Slot slot = slots_[probe(text, hash(text))];
    return slot.entry == 0 ? nullptr : &values_[slot.entry - 1];
  }
  bool contains(std::string_view text) const { return find(text) != nullptr; }

  // The entry of the text, created with `value` when absent; true when it
  // was created. The pointer holds until the next entry is created.
  std::pair<Value*, bool> try_emplace(std::string_view text, Value value) {
    const std::uint32_t code = hash(text);
    std::size_t at = probe(text, code);
    if (slots_[at].entry != 0) return {&values_[slots_[at].entry - 1], false};
    if ((texts_.size() + 1) * 2 > slots_.size()) {
      grow();
      at = probe(text, code);
    }
    texts_.push_back(keep(text));
    values_.push_back(std::move(value));
    slots_[at] = Slot{static_cast<std::uint32_t>(texts_.size()), code};
    return {&values_.back(), true};
  }

  // Asks the processor to load the text's first slot, for a caller that
  // looks the text up a little later: in a large table the slots of
  // consecutive texts lie far apart, so each lookup would otherwise wait
  // for memory on its own. A table whose slots stay in the caches is
  // skipped, as the extra hash would cost more than it saves. Changes
  // nothing.
  void prefetch(std::string_view text) const {
    if (slots_.size() < prefetched_from_slots) return;
    __builtin_prefetch(&slots_[hash(text) & (slots_.size() - 1)]);
  }

  // Sets the text's value, created or replaced.
  void insert_or_assign(std::string_view text, Value value) {
    auto [entry, fresh] = try_emplace(text, value);
    if (!fresh) *entry = std::move(value);
  }

 private:
  // An entry's number (0 for an empty slot) and its text's hash: 8 bytes a
  // slot, so probing stays within a small array.
  struct Slot {
    std::uint32_t entry = 0;
    std::uint32_t code = 0;
  };

  // 256 KiB of slots: about half of a core's second-level cache.
  static constexpr std::size_t prefetched_from_slots = 32768;

  std::uint32_t hash(std::string_view text) const {
    const std::uint64_t full = common::quick_text_hash(seed_, text);
    return static_cast<std::uint32_t>(full ^ (full >> 32));
  }

  static std::size_t capacity_for(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    return capacity;
  }

  // The slot holding the text, or the empty slot where it belongs.
  std::size_t probe(std::string_view text, std::uint32_t code) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = code & mask;; at = (at + 1) & mask) {
      const Slot slot = slots_[at];
      if (slot.entry == 0 || (slot.code == code && texts_[slot.entry - 1] == text)) return at;
    }
  }

  void grow() {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(slots_.size() * 2));
    const std::size_t mask = slots_.size() - 1;
    for (const Slot slot : old) {
      if (slot.entry == 0) continue;
      std::size_t at = slot.code & mask;
      while (slots_[at].entry != 0) at = (at + 1) & mask;
      slots_[at] = slot;
    }
  }

  // A copy of the text's bytes in the table's blocks. Blocks double in
  // size up to a limit, so a small table takes a block or two and a large
  // one few; a block never moves, so the views stay valid.
  std::string_view keep(std::string_view text) {
    if (text.empty()) return {};
    if (text.size() > left_) {
      block_size_ = std::min(2 * block_size_, kLargestBlock);
      const std::size_t size = std::max(block_size_, text.size());
      blocks_.reserve(blocks_.size() + 1);
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
      next_ = blocks_.back().get();
      left_ = size;
    }
    std::memcpy(next_, text.data(), text.size());
    const std::string_view kept(next_, text.size());
    next_ += text.size();
    left_ -= text.size();
    return kept;
  }

  static constexpr std::size_t kLargestBlock = 64 * 1024;

  std::uint64_t seed_;
  std::vector<std::string_view> texts_;
  std::vector<Value> values_;
  std::vector<Slot> slots_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
  // The size of the last block made; the first is twice this.
  std::size_t block_size_ = 128;
};

}  // namespace velmar::lyrix
