#pragma once

// A map from texts to small values for the JSON import and export, which
// look up every element id once or twice: one flat array of slots probed
// linearly, so an entry costs no allocation of its own (short texts stay
// inside their slot). Entries are never removed; nothing walks the table,
// so its order never reaches an output.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velmar::lyrix {

template <typename Value>
class TextTable {
 public:
  explicit TextTable(std::size_t expected = 0) { rehash(capacity_for(expected)); }

  // The value of the text, or null.
  const Value* find(std::string_view text) const {
    const Slot& slot = slots_[probe(text, hash(text))];
    return slot.used ? &slot.value : nullptr;
  }
  Value* find(std::string_view text) {
    Slot& slot = slots_[probe(text, hash(text))];
    return slot.used ? &slot.value : nullptr;
  }
  bool contains(std::string_view text) const { return find(text) != nullptr; }

  // The entry of the text, created with `value` when absent; true when it
  // was created.
  std::pair<Value*, bool> try_emplace(std::string_view text, Value value) {
    const std::size_t code = hash(text);
    Slot* slot = &slots_[probe(text, code)];
    if (slot->used) return {&slot->value, false};
    if ((size_ + 1) * 2 > slots_.size()) {
      rehash(slots_.size() * 2);
      slot = &slots_[probe(text, code)];
    }
    slot->used = true;
    slot->code = code;
    slot->text.assign(text);
    slot->value = std::move(value);
    ++size_;
    return {&slot->value, true};
  }

  // Sets the text's value, created or replaced.
  void insert_or_assign(std::string_view text, Value value) {
    auto [entry, fresh] = try_emplace(text, value);
    if (!fresh) *entry = std::move(value);
  }

 private:
  struct Slot {
    bool used = false;
    std::size_t code = 0;
    std::string text;
    Value value{};
  };

  static std::size_t hash(std::string_view text) { return std::hash<std::string_view>{}(text); }

  static std::size_t capacity_for(std::size_t expected) {
    std::size_t capacity = 16;
    while (capacity < expected * 2) capacity *= 2;
    return capacity;
  }

  // The slot holding the text, or the empty slot where it belongs.
  std::size_t probe(std::string_view text, std::size_t code) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = code & mask;; at = (at + 1) & mask) {
      const Slot& slot = slots_[at];
      if (!slot.used || (slot.code == code && slot.text == text)) return at;
    }
  }

  void rehash(std::size_t capacity) {
    std::vector<Slot> old = std::exchange(slots_, std::vector<Slot>(capacity));
    for (Slot& slot : old) {
      if (!slot.used) continue;
      const std::size_t mask = slots_.size() - 1;
      std::size_t at = slot.code & mask;
      while (slots_[at].used) at = (at + 1) & mask;
      slots_[at] = std::move(slot);
    }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
};

}  // namespace velmar::lyrix
